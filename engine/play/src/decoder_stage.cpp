#include "decoder_stage.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace qn {
namespace {

// Decoder stages alive in the process: each port's, and the next file's the grid opens ahead.
std::atomic<int> g_stages{0};

// Beyond this many frame threads a 1080p picture decodes hardly faster, while each thread
// holds pictures and a context of its own: at 15 threads a port peaked at 180 MB, at 8 130 MB.
constexpr int kMaxThreads = 8;

} // namespace

DecoderStage::DecoderStage(PortControl& control) : m_control(control) { ++g_stages; }

DecoderStage::~DecoderStage() { --g_stages; }

int DecoderStage::threadsFor(int stages, int cores)
{
    // Two frame threads at least: one alone waits for every picture in turn.
    return std::clamp(cores / std::max(1, stages), 2, kMaxThreads);
}

std::vector<av::FramePtr> DecoderStage::openFirst(Source& source, const ReadGuard& guard, bool& ended, int threads)
{
    // The stage's single-threaded probe decoder gives the first picture: it opens fast and
    // gives the picture out without frame-threading delay.
    if (!m_video.open(source, threads > 0 ? threads : threadsFor(g_stages.load(), usableCores()), true))
        return {};
    return firstPictures(source, m_video, guard, m_tag, ended);
}

void DecoderStage::setup(const SourceInfo& info, AVRational timeBase, double fps)
{
    m_info = info;
    m_fps = fps;
    m_timeline.setup(info, timeBase, fps);
}

void DecoderStage::queue(std::vector<av::FramePtr>& decoded, std::uint64_t gen,
                         const std::vector<std::uint64_t>& skipped)
{
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        Frame fr;
        fr.pts = m_timeline.pts(decoded[i].get(), i < skipped.size() ? skipped[i] : 0);
        fr.position = m_timeline.position(decoded[i].get(), fr.pts);
        fr.key = pictureKey(m_info, decoded[i].get(), fr.pts);
        fr.frame = std::move(decoded[i]);
        m_control.frames.push(std::move(fr), gen);
    }
    decoded.clear();
}

void DecoderStage::step(Wakeup::Ticket ticket)
{
    const Control c = m_control.state();
    if (c.backward) {
        stepBackward(c, ticket);
        return;
    }
    // Forwards again: what backward play held goes, its pool of pictures too.
    if (m_back.total > 0) {
        m_back = {};
        m_shownSize = {};
    }
    // The stage's backlog first; it belongs to the generation of its packets.
    const bool catchUp = m_video.backlog() && m_gen == c.gen;
    const bool room = !m_control.frames.full();
    std::optional<Packet> p;
    if (room && !catchUp)
        p = m_control.packets.take(c.gen);
    if (!room || (!catchUp && !p)) {
        m_control.decoderWake.wait(ticket);  // for room, a packet or a jump
        return;
    }
    m_decoded.clear();
    if (p && c.gen != m_gen) {
        m_video.restart();
        m_timeline.restart(p->runStart);
        m_gen = c.gen;
        m_gaps.clear();
    }
    // Real time, also under a test clock: this is what decoding costs the machine.
    const auto t0 = std::chrono::steady_clock::now();
    bool ended;
    if (p) {
        const std::int64_t tag = ++m_tag;
        if (p->skipped > 0)
            m_gaps[tag] = p->skipped;
        ended = m_video.decode(p->pkt.get(), tag, m_decoded);
    } else {
        ended = m_video.catchUp(m_decoded);
    }
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m_skips.assign(m_decoded.size(), 0);
    for (std::size_t i = 0; i < m_decoded.size(); ++i)
        for (auto g = m_gaps.begin(); g != m_gaps.end() && g->first <= m_decoded[i]->reordered_opaque;) {
            m_skips[i] += g->second;
            g = m_gaps.erase(g);
        }
    if (!c.keyOnly && !m_decoded.empty())
        m_control.decodeTook(spent / static_cast<double>(m_decoded.size()));
    queue(m_decoded, c.gen, m_skips);
    if (ended)
        m_control.frames.push({}, c.gen);
}

} // namespace qn
