// Threads of one port. The API side only changes state under m_mutex and wakes the threads;
// reading, decoding, scaling and presenting happen outside the lock.
#include "player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "timesource.h"

namespace qn {
namespace {

constexpr std::size_t kMaxPackets = 60;
constexpr std::size_t kMaxAudioPackets = 600;  // about 10 s of sound
constexpr std::size_t kMaxPacketBytes = 16 << 20;
constexpr std::size_t kMaxFrames = 3;
constexpr int kOpenPacketBudget = 3000;        // packets read at open to find one picture
constexpr std::int64_t kOpenByteBudget = 64 << 20;
constexpr double kAudioSyncTolerance = 0.04;
constexpr double kEarly = 0.0005;  // a picture this close to its time is shown now

std::size_t packetBytes(const AVPacket* p) { return p ? static_cast<std::size_t>(p->size) : 0; }

} // namespace

std::unique_ptr<Player> Player::open(const char* path)
{
    std::unique_ptr<Player> p(new Player);
    p->m_source = openSource(path, &p->m_abort);
    // The stage's single-threaded probe decoder gives the first picture: it opens fast and
    // gives the picture out without frame-threading delay.
    if (!p->m_source || !p->m_video.open(*p->m_source, kDecoderThreads, true))
        return nullptr;

    // Opening succeeds only with a picture really decoded.
    std::vector<av::FramePtr> decoded;
    bool ended = false;
    std::int64_t bytes = 0;
    for (int n = 0; decoded.empty() && n < kOpenPacketBudget && bytes < kOpenByteBudget; ++n) {
        SourcePacket sp;
        if (!p->m_source->read(sp)) {
            p->m_video.decode(nullptr, false, ++p->m_tag, decoded);
            ended = true;
            break;
        }
        if (sp.audio)
            continue;
        bytes += sp.pkt->size;
        p->m_video.decode(sp.pkt.get(), sp.bidir, ++p->m_tag, decoded);
    }
    if (decoded.empty())
        return nullptr;

    double streamFps = p->m_video.streamFps();
    p->m_fps = streamFps > 0 ? streamFps : 25;
    p->m_timeline.setup(p->m_source->info(), p->m_source->videoTimeBase(), p->m_fps);
    const SourceInfo& si = p->m_source->info();
    StreamInfo& info = p->m_info;
    info.format = si.format;
    info.codec = p->m_video.codecName();
    info.width = decoded.front()->width;
    info.height = decoded.front()->height;
    info.fps = p->m_fps;
    info.fpsAssumed = streamFps <= 0;
    info.durationSeconds = si.duration;
    info.bytePositions = si.bytePositions;
    p->m_audio = AudioOutput::create(p->m_source->audio(), p->m_source->audioTimeBase());
    if (p->m_audio)
        info.audio = p->m_audio->codecName();

    p->pushDecoded(decoded, 1);
    if (ended) {
        p->m_frames.push_back({nullptr, 1});
        p->m_readerDone = true;
    }
    p->start();
    return p;
}

void Player::start()
{
    m_reader = std::thread([this] { readerLoop(); });
    m_decoderThread = std::thread([this] { decoderLoop(); });
    m_presenter = std::thread([this] { presenterLoop(); });
}

Player::~Player() { shutdown(); }

void Player::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        m_abort = true;
    }
    m_cv.notify_all();
    for (std::thread* t : {&m_reader, &m_decoderThread, &m_presenter})
        if (t->joinable())
            t->join();
    if (m_audio)
        m_audio->stop();
}

// Called with m_mutex held, or before the threads start.
void Player::pushDecoded(std::vector<av::FramePtr>& decoded, std::uint64_t gen,
                         const std::vector<std::uint64_t>& skipped)
{
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        av::FramePtr& f = decoded[i];
        Frame fr;
        fr.pts = m_timeline.pts(f.get(), i < skipped.size() ? skipped[i] : 0);
        fr.position = m_timeline.position(f.get(), fr.pts);
        fr.frame = std::move(f);
        fr.gen = gen;
        m_frames.push_back(std::move(fr));
    }
    decoded.clear();
}

bool Player::soundFlowing() const
{
    return m_audio && m_soundWanted && m_mode == Mode::Playing && m_speed.step() == 0 && !m_unpaced &&
           !timesource::isTest();
}

void Player::readerLoop()
{
    std::unique_lock lock(m_mutex);
    std::uint64_t audioGen = 1;
    bool keyOnlyBefore = false;
    std::uint64_t skipped = 0, skippedGen = 1;  // video packets left out since the last one queued
    while (!m_abort) {
        if (m_seekPending) {
            m_seekPending = false;
            const double target = m_seekTarget;
            const std::uint64_t gen = m_gen;
            lock.unlock();
            bool found = m_source->seek(target);
            lock.lock();
            if (gen == m_gen && !found) {
                m_packets.push_back({nullptr, gen});
                m_readerDone = true;
            }
            m_cv.notify_all();
            continue;
        }
        // Sound is decoded here too, as the device makes room for it.
        const bool soundDue = !m_audioPackets.empty() && soundFlowing();
        if (soundDue && m_audio->room()) {
            Packet ap = std::move(m_audioPackets.front());
            m_audioPackets.pop_front();
            lock.unlock();
            if (audioGen != ap.gen) {
                m_audio->resetDecoder();
                audioGen = ap.gen;
            }
            m_audio->decode(ap.pkt.get());
            lock.lock();
            continue;
        }
        if (m_mode == Mode::Stopped || m_readerDone || m_packets.size() >= kMaxPackets ||
            m_packetBytes >= kMaxPacketBytes || m_audioPackets.size() >= kMaxAudioPackets) {
            if (soundDue)
                m_cv.wait_for(lock, std::chrono::milliseconds(10));  // the device does not notify
            else
                m_cv.wait(lock);
            continue;
        }
        const std::uint64_t gen = m_gen;
        const bool keyOnly = m_keyOnly;
        lock.unlock();
        if (keyOnlyBefore && !keyOnly)
            m_source->skipToKeyframe();
        keyOnlyBefore = keyOnly;
        SourcePacket sp;
        const bool got = m_source->read(sp);
        lock.lock();
        if (gen != m_gen)
            continue;
        if (!got) {
            m_packets.push_back({nullptr, gen});
            m_readerDone = true;
        } else if (sp.audio) {
            // Kept while sound is off too, so that it can start in step with the picture.
            if (!m_audio)
                continue;
            m_audioPackets.push_back({std::move(sp.pkt), gen});
            if (!soundFlowing() && m_audioPackets.size() > kMaxAudioPackets / 2)
                m_audioPackets.pop_front();
        } else {
            if (skippedGen != gen) {
                skipped = 0;
                skippedGen = gen;
            }
            if (keyOnly && !sp.key) {
                ++skipped;
                continue;
            }
            m_packetBytes += packetBytes(sp.pkt.get());
            m_packets.push_back({std::move(sp.pkt), gen, std::exchange(skipped, 0), sp.bidir});
        }
        m_cv.notify_all();
    }
}

void Player::decoderLoop()
{
    std::unique_lock lock(m_mutex);
    std::uint64_t decoderGen = 1;
    std::vector<av::FramePtr> decoded;
    std::vector<std::uint64_t> skips;
    std::map<std::int64_t, std::uint64_t> gaps;   // tag -> pictures left out before it
    while (!m_abort) {
        if (m_packets.empty() || m_frames.size() >= kMaxFrames) {
            m_cv.wait(lock);
            continue;
        }
        Packet p = std::move(m_packets.front());
        m_packets.pop_front();
        m_packetBytes -= packetBytes(p.pkt.get());
        if (p.gen != m_gen)
            continue;
        const bool measure = !m_keyOnly;
        lock.unlock();
        m_cv.notify_all();  // room for the reader
        if (p.gen != decoderGen) {
            m_video.restart();
            m_timeline.restart();
            decoderGen = p.gen;
            gaps.clear();
        }
        const std::int64_t tag = ++m_tag;
        if (p.skipped > 0)
            gaps[tag] = p.skipped;
        // Real time, also under a test clock: this is what decoding costs the machine.
        const auto t0 = std::chrono::steady_clock::now();
        m_video.decode(p.pkt.get(), p.bidir, tag, decoded);
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        skips.assign(decoded.size(), 0);
        for (std::size_t i = 0; i < decoded.size(); ++i)
            for (auto g = gaps.begin(); g != gaps.end() && g->first <= decoded[i]->reordered_opaque;) {
                skips[i] += g->second;
                g = gaps.erase(g);
            }
        lock.lock();
        if (measure && !decoded.empty()) {
            double per = spent / static_cast<double>(decoded.size());
            m_decodeSeconds = m_decodeSeconds > 0 ? 0.9 * m_decodeSeconds + 0.1 * per : per;
            updateKeyframesOnly();
        }
        if (p.gen == m_gen) {
            pushDecoded(decoded, p.gen, skips);
            if (!p.pkt)
                m_frames.push_back({nullptr, p.gen});
            m_cv.notify_all();
        }
        decoded.clear();
    }
}

bool Player::waitForTarget(std::unique_lock<std::mutex>& lock, double until)
{
    const std::uint64_t gen = m_gen;
    timesource::waitUntil(m_cv, lock, until);
    return gen == m_gen && !m_abort;
}

void Player::presenterLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_abort) {
        while (!m_frames.empty() && m_frames.front().gen != m_gen)
            m_frames.pop_front();
        if (m_frames.empty() || m_mode == Mode::Stopped || (m_mode == Mode::Paused && !m_showOne)) {
            m_cv.wait(lock);
            continue;
        }
        Frame& f = m_frames.front();
        double now = timesource::now();
        if (!f.frame) {
            // The end: after the last picture has had its time on screen.
            if (m_mode != Mode::Playing) {
                m_cv.wait(lock);
                continue;
            }
            double until = m_unpaced || !m_anchored ? now : m_clock.timeOf(m_stats.lastPts + 1.0 / m_fps, now);
            if (until > now + kEarly) {
                waitForTarget(lock, until);
                continue;
            }
            m_frames.pop_front();
            finish(lock);
            continue;
        }
        if (!m_anchored) {
            m_clock.set(f.pts, now);
            m_clock.setRate(m_speed.rate(), now);
            if (m_mode == Mode::Playing)
                m_clock.resume(now);
            else
                m_clock.pause(now);
            m_anchored = true;
        } else if (m_mode == Mode::Playing && !m_unpaced) {
            double heard;
            if (soundFlowing()) {
                if (m_audio->heard(heard))
                    m_clock.syncTo(heard, now, kAudioSyncTolerance);
                m_audio->follow(m_clock.get(now), now);
            }
            double due = m_clock.timeOf(f.pts, now);
            if (due > now + kEarly) {
                waitForTarget(lock, due);
                continue;
            }
            // Late: skip this picture when the next one is due already.
            if (m_frames.size() > 1 && m_frames[1].frame && m_clock.get(now) >= m_frames[1].pts) {
                m_frames.pop_front();
                ++m_stats.dropped;
                m_cv.notify_all();
                continue;
            }
        }
        Frame shown = std::move(f);
        m_frames.pop_front();
        m_showOne = false;
        m_cv.notify_all();  // room for the decoder
        show(lock, std::move(shown));
    }
}

void Player::show(std::unique_lock<std::mutex>& lock, Frame f)
{
    lock.unlock();
    {
        std::lock_guard targetLock(m_targetMutex);
        RenderTarget* target;
        {
            std::lock_guard l(m_mutex);
            target = m_target;
        }
        if (target) {
            thread_local Scaler scaler;
            int w = 0, h = 0;
            target->size(w, h);
            int stride = 0;
            if (const std::uint8_t* bgra = scaler.scale(f.frame.get(), w, h, stride))
                target->present(bgra, w, h, stride);
        }
    }
    lock.lock();
    ++m_stats.presented;
    m_stats.lastPts = f.pts;
    if (f.gen == m_gen && f.position >= 0)
        m_position = f.position;
    m_lastShown = std::move(f.frame);
}

void Player::finish(std::unique_lock<std::mutex>& lock)
{
    m_stats.ended = true;
    m_position = 1.0;
    if (m_endPosted)
        return;
    m_endPosted = true;
    lock.unlock();
    {
        std::lock_guard targetLock(m_targetMutex);
        RenderTarget* target;
        {
            std::lock_guard l(m_mutex);
            target = m_target;
        }
        if (target)
            target->postMessage(QN_WM_VIDEOEND);
    }
    lock.lock();
}

// With m_mutex held: everything in flight belongs to the past.
void Player::newGeneration()
{
    ++m_gen;
    m_packets.clear();
    m_audioPackets.clear();
    m_packetBytes = 0;
    m_frames.clear();
    m_readerDone = false;
    m_anchored = false;
    m_stats.ended = false;
    if (m_audio)
        m_audio->dropQueued();
}

void Player::updateKeyframesOnly()
{
    // Keyframes only when full decoding cannot keep up with the speed.
    double needed = m_fps * m_speed.rate();
    m_keyOnly = !m_unpaced && m_speed.step() >= 2 && (m_forceKeyOnly || m_decodeSeconds * needed > 0.7);
    m_stats.keyframesOnly = m_keyOnly;
}

void Player::play(RenderTarget* target)
{
    bool resumeSound;
    {
        std::lock_guard lock(m_mutex);
        m_target = target;
        if (m_mode == Mode::Stopped) {
            newGeneration();
            m_seekPending = true;
            m_seekTarget = 0;
            m_position = 0;
        }
        if (m_mode != Mode::Playing) {
            const double now = timesource::now();
            m_speed.reset();
            updateKeyframesOnly();
            m_clock.setRate(1, now);
            m_clock.resume(now);
            m_mode = Mode::Playing;
        }
        resumeSound = m_soundWanted;
    }
    if (m_audio)
        m_audio->setPaused(!resumeSound);
    m_cv.notify_all();
}

void Player::pause()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_mode != Mode::Playing)
            return;
        m_mode = Mode::Paused;
        m_clock.pause(timesource::now());
    }
    if (m_audio)
        m_audio->setPaused(true);
    m_cv.notify_all();
}

void Player::stop()
{
    {
        std::lock_guard lock(m_mutex);
        newGeneration();
        m_mode = Mode::Stopped;
        m_seekPending = true;
        m_seekTarget = 0;
        m_position = 0;
        m_speed.reset();
        updateKeyframesOnly();
        m_clock.pause(timesource::now());
    }
    if (m_audio)
        m_audio->setPaused(true);
    m_cv.notify_all();
}

bool Player::openSound()
{
    {
        std::lock_guard lock(m_mutex);
        m_soundWanted = true;
    }
    if (!m_audio)
        return false;
    m_audio->dropQueued();
    bool ok = m_audio->start();
    bool paused;
    {
        std::lock_guard lock(m_mutex);
        paused = m_mode != Mode::Playing;
    }
    m_audio->setPaused(paused);
    m_cv.notify_all();
    return ok;
}

void Player::closeSound()
{
    {
        std::lock_guard lock(m_mutex);
        m_soundWanted = false;
    }
    if (m_audio)
        m_audio->stop();
    m_cv.notify_all();
}

void Player::setVolume(int volume)
{
    if (m_audio)
        m_audio->setVolume(volume);
}

void Player::slow()
{
    std::lock_guard lock(m_mutex);
    m_speed.slow();
    m_clock.setRate(m_speed.rate(), timesource::now());
    updateKeyframesOnly();
    m_cv.notify_all();
}

void Player::fast()
{
    std::lock_guard lock(m_mutex);
    m_speed.fast();
    m_clock.setRate(m_speed.rate(), timesource::now());
    updateKeyframesOnly();
    m_cv.notify_all();
}

void Player::setPosition(double fraction)
{
    {
        std::lock_guard lock(m_mutex);
        fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
        newGeneration();
        m_seekPending = true;
        m_seekTarget = fraction;
        m_position = fraction;
        m_speed.reset();
        m_clock.setRate(1, timesource::now());
        updateKeyframesOnly();
        if (m_mode == Mode::Stopped)
            m_mode = Mode::Paused;
        m_showOne = m_mode == Mode::Paused;
    }
    m_cv.notify_all();
}

double Player::position() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

bool Player::snapshot(const char* path) const
{
    av::FramePtr picture;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastShown || !path || !*path)
            return false;
        picture = av::refFrame(m_lastShown.get());
    }
    return writeBmp(picture.get(), path);
}

void Player::detach(RenderTarget* target)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_target == target)
            m_target = nullptr;
    }
    // The presenter may still be inside the target it read before a move to another one.
    std::lock_guard wait(m_targetMutex);
}

PortStats Player::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

void Player::forceKeyframesOnly(bool force)
{
    std::lock_guard lock(m_mutex);
    m_forceKeyOnly = force;
    updateKeyframesOnly();
}

void Player::setUnpaced(bool unpaced)
{
    {
        std::lock_guard lock(m_mutex);
        m_unpaced = unpaced;
        updateKeyframesOnly();
    }
    m_cv.notify_all();
}

} // namespace qn
