// The decoder stage backwards: stretches from their keyframe, given to the presenter last
// picture first, the stretch before decoded ahead meanwhile.
//
// Memory: a port holds two parts of stretches (the one shown and the one decoded ahead), each
// of at most `cap` pictures at the size they are shown (kBackwardBytes, at least
// kMinBackwardPictures). A keyframe's run of n pictures longer than that is shown in k =
// ceil(n / cap) parts from its end, each decoded again from the keyframe: n (k + 1) / 2
// pictures decoded for n shown, where forward play decodes n.
#include "decoder_stage.h"

#include <algorithm>
#include <utility>

#include "scaler.h"

namespace qn {
namespace {

constexpr double kSlack = 1e-4;  // a picture this close after a time is at it

std::size_t pictureBytes(const AVFrame* f)
{
    return static_cast<std::size_t>(std::max(1, f->width)) * static_cast<std::size_t>(std::max(1, f->height)) * 3 / 2;
}

} // namespace

// The reader seeks for the stretch of m_back.bound; on the n-th retry further back.
void DecoderStage::seekStretch(std::uint64_t gen, int tries)
{
    Backward& b = m_back;
    const double reach = reachBack(tries);
    std::optional<double> time;
    std::int64_t key = 0;
    if (b.bound.time) {
        time = std::max(0.0, *b.bound.time - reach);
        b.seekFromStart = *time <= 0;
    } else {
        key = b.bound.key - static_cast<std::int64_t>(reach * (m_info.bytePositions ? kMegabyte : 1e6));
        b.seekFromStart = key <= (m_info.bytePositions ? m_info.dataStart + 1 : 0);
    }
    m_video.restart();
    b.tries = tries;
    b.decoding = b.started = b.sawFirst = b.fromStart = b.cut = false;
    b.run.clear();
    b.end.reset();
    m_control.change([&](Control& c) {
        if (c.gen != gen)
            return;
        m_control.seekStretch(c, time, key);
        b.stretch = c.stretch;
        b.keyOnly = c.keyOnly;
        b.decoding = true;
    });
}

void DecoderStage::stepBackward(const Control& c, Wakeup::Ticket ticket)
{
    Backward& b = m_back;
    if (c.gen != m_gen) {
        m_gen = c.gen;
        b = {};
        b.bound = {c.backFrom.time, c.backFrom.key};
        seekStretch(c.gen, 0);
        return;
    }
    // The speed went past where keyframes only are shown, or back: the stretch ahead again.
    if (c.keyOnly != b.keyOnly && (b.decoding || b.ready)) {
        b.ready.reset();
        seekStretch(c.gen, 0);
        return;
    }
    // The presenter's next picture first: it is due soonest.
    if (!b.shown.empty() && !m_control.frames.full()) {
        Frame f = std::move(b.shown.back());
        b.shown.pop_back();
        m_control.frames.push(std::move(f), c.gen);
        return;
    }
    if (b.shown.empty() && b.ready) {
        showNextStretch(c.gen);
        return;
    }
    if (b.shown.empty() && b.atStart && !b.startSent) {
        b.startSent = true;
        m_control.frames.push({}, c.gen);
        return;
    }
    std::optional<Packet> p;
    if (b.decoding && !m_video.backlog())
        p = m_control.packets.take(c.gen);
    if (!b.decoding || (!m_video.backlog() && !p)) {
        m_control.decoderWake.wait(ticket);
        return;
    }
    if (p && p->stretch != b.stretch)
        return;  // read for a stretch before
    if (p && !b.started) {
        b.started = true;
        m_timeline.restart(p->runStart);
    }
    m_decoded.clear();
    const bool ended = p ? m_video.decode(p->pkt.get(), ++m_tag, m_decoded) : m_video.catchUp(m_decoded);
    takeBackward(m_decoded, c);
    if (ended && b.decoding)
        stretchDecoded(c.gen);
}

// Pictures of the stretch being decoded, in display order, up to its bound.
void DecoderStage::takeBackward(std::vector<av::FramePtr>& decoded, const Control& c)
{
    Backward& b = m_back;
    for (av::FramePtr& picture : decoded) {
        if (!b.decoding)
            break;
        Frame f;
        f.pts = m_timeline.pts(picture.get());
        f.position = m_timeline.position(picture.get(), f.pts);
        f.key = pictureKey(m_info, picture.get(), f.pts);
        if (!b.sawFirst) {
            b.sawFirst = true;
            b.fromStart = m_firstKey && f.key == m_firstKey;
        }
        const bool past = b.bound.time ? f.pts > *b.bound.time + kSlack
                          : m_info.bytePositions ? f.key == b.bound.key
                                                 : f.key && *f.key >= b.bound.key;
        if (past) {
            b.end = f.pts;
            stretchDecoded(c.gen);
            break;
        }
        if (c.holdWidth > 0 && c.holdHeight > 0)
            if (av::FramePtr small = atShownSize(picture.get(), c.holdWidth, c.holdHeight))
                picture = std::move(small);
        if (b.cap == 0) {
            const std::size_t byBytes = kBackwardBytes / pictureBytes(picture.get());
            b.cap = c.backPictures > 0 ? static_cast<std::size_t>(c.backPictures)
                                       : std::max(kMinBackwardPictures, byBytes);
        }
        f.frame = std::move(picture);
        b.run.push_back(std::move(f));
        if (b.run.size() > b.cap) {
            b.run.pop_front();
            b.cut = true;
        }
    }
    decoded.clear();
}

// The stretch being decoded is whole: it waits for the one shown to end. A seek that came out
// at or past its bound goes further back, unless nothing is before it.
void DecoderStage::stretchDecoded(std::uint64_t gen)
{
    Backward& b = m_back;
    b.decoding = false;
    m_video.restart();  // what the decoder still holds is past the bound
    if (b.run.empty()) {
        if (b.fromStart || b.seekFromStart || b.tries >= kSeekTries)
            b.ready = Stretch{{}, 0, true};
        else
            seekStretch(gen, b.tries + 1);
        return;
    }
    Stretch s;
    s.end = b.end ? *b.end : b.run.back().pts + 1.0 / m_fps;
    s.fromStart = b.fromStart && !b.cut;
    s.pictures.assign(std::make_move_iterator(b.run.begin()), std::make_move_iterator(b.run.end()));
    b.run.clear();
    b.ready = std::move(s);
}

// The stretch decoded ahead is shown next, and the one before it decoded meanwhile.
void DecoderStage::showNextStretch(std::uint64_t gen)
{
    Backward& b = m_back;
    Stretch s = std::move(*b.ready);
    b.ready.reset();
    for (std::size_t i = 0; i < s.pictures.size(); ++i)
        s.pictures[i].end = i + 1 < s.pictures.size() ? s.pictures[i + 1].pts : s.end;
    b.atStart = s.fromStart;
    if (!s.fromStart) {
        const Frame& first = s.pictures.front();
        b.bound = first.key ? Bound{std::nullopt, *first.key} : Bound{first.pts - 0.5 / m_fps, 0};
    }
    b.shown = std::move(s.pictures);
    if (!b.atStart)
        seekStretch(gen, 0);
}

} // namespace qn
