// Threads of one port. The API side only changes state under m_mutex and wakes the threads;
// reading, decoding, scaling and presenting happen outside the lock.
#include "player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <utility>

#include "group_clock.h"
#include "timesource.h"

namespace qn {
namespace {

constexpr double kAudioSyncTolerance = 0.04;
constexpr double kEarly = 0.0005;  // a picture this close to its time is shown now
constexpr long kMaxBackPictures = 3000;  // a step back decodes at most this many pictures
constexpr int kBackTries = 6;            // seeks for a step back, each four times further back
constexpr double kLandingSlack = 1e-4;   // a picture this close after a seek's target is at it
constexpr double kMegabyte = 1 << 20;
constexpr double kBehind = 0.5;  // seconds late at which a following port skips to keyframes

// How many seconds or megabytes before its target a seek starts on its n-th retry: 0, 1, 5,
// 21 ... (four times further each time).
double reachBack(int tries) { return std::ldexp(1.0, 2 * tries) - 1; }

std::size_t packetBytes(const AVPacket* p) { return p ? static_cast<std::size_t>(p->size) : 0; }

unsigned bit(Stage stage) { return 1u << static_cast<unsigned>(stage); }

} // namespace

std::unique_ptr<Player> Player::open(const char* path)
{
    std::unique_ptr<Player> p(new Player);
    p->m_guard.setBudget(kOpenBytes, kOpenTime);
    p->m_source = openSource(path, p->m_guard);
    // The stage's single-threaded probe decoder gives the first picture: it opens fast and
    // gives the picture out without frame-threading delay.
    if (!p->m_source || !p->m_video.open(*p->m_source, kDecoderThreads, true))
        return nullptr;

    // Opening succeeds only with a picture really decoded, within the budget.
    bool ended = false;
    std::vector<av::FramePtr> decoded = firstPictures(*p->m_source, p->m_video, p->m_guard, p->m_tag, ended);
    if (decoded.empty())
        return nullptr;
    p->m_guard.liftBudget();

    const double streamFps = p->m_video.streamFps();
    p->m_fps = streamFps > 0 ? streamFps : 25;
    p->m_source->setPictureRate(p->m_fps);
    const SourceInfo& si = p->m_sourceInfo = p->m_source->info();
    p->m_timeline.setup(si, p->m_source->videoTimeBase(), p->m_fps);
    if (si.format == "h264")
        p->m_survey = std::make_unique<RawSurvey>(path, si.dataStart, si.fileSize, p->m_source->audio(), p->m_fps);
    StreamInfo& info = p->m_info;
    info.format = si.format;
    info.codec = p->m_video.codecName();
    info.width = decoded.front()->width;
    info.height = decoded.front()->height;
    info.fps = p->m_fps;
    info.fpsAssumed = streamFps <= 0;
    info.bytePositions = si.bytePositions;
    p->m_sound = SoundStage::create(p->m_source->audio(), p->m_source->audioTimeBase());
    if (p->m_sound) {
        info.audio = p->m_sound->codecName();
        Player* self = p.get();
        p->m_audio = std::make_unique<AudioOutput>(p->m_sound->streamFormat(), [self] {
            std::lock_guard lock(self->m_mutex);
            self->m_cv.notify_all();
        });
    }

    p->pushDecoded(decoded, 1);
    p->m_firstKey = p->m_frames.front(1)->key;
    if (ended) {
        p->m_frames.push({}, 1);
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
    if (m_sound)
        m_soundThread = std::thread([this] { soundLoop(); });
}

Player::~Player() { shutdown(); }

void Player::shutdown()
{
    if (m_audio)
        m_audio->stop();  // its callback takes m_mutex: not while it is held
    {
        std::lock_guard lock(m_mutex);
        m_guard.abort();
    }
    {
        std::lock_guard order(m_followMutex);
        leaveGroup();
    }
    m_cv.notify_all();
    for (std::thread* t : {&m_reader, &m_decoderThread, &m_presenter, &m_soundThread})
        if (t->joinable())
            t->join();
}

template <typename Step>
void Player::run(Lock& lock, std::optional<Stage> stage, Step&& step)
{
    while (!m_guard.aborted()) {
        try {
            if (stage && (m_failNext.load(std::memory_order_relaxed) & bit(*stage)) &&
                (m_failNext.fetch_and(~bit(*stage)) & bit(*stage)))
                throw std::bad_alloc();
            step();
        } catch (...) {
            try {
                if (!lock.owns_lock())
                    lock.lock();
                endAfterFailure();
            } catch (...) {
                return;  // not even the end can be told: this thread of the port stops
            }
        }
    }
}

// With m_mutex held: the file's playback ends here, as at its end. What the other threads
// still have in flight belongs to a past generation, so that nothing comes after the end.
void Player::endAfterFailure()
{
    ++m_gen;
    m_packets.clear();
    m_soundPackets.clear();
    m_frames.clear();
    if (m_audio)
        m_audio->dropQueued();
    m_readerDone = true;
    m_back = {};  // a step back under way ends with the rest
    if (!m_stats.ended)
        m_frames.push({}, m_gen);
    m_cv.notify_all();
}

// With m_mutex held, or before the threads start.
void Player::pushDecoded(std::vector<av::FramePtr>& decoded, std::uint64_t gen,
                         const std::vector<std::uint64_t>& skipped)
{
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        Frame fr;
        fr.pts = m_timeline.pts(decoded[i].get(), i < skipped.size() ? skipped[i] : 0);
        fr.position = m_timeline.position(decoded[i].get(), fr.pts);
        fr.key = pictureKey(m_sourceInfo, decoded[i].get(), fr.pts);
        fr.frame = std::move(decoded[i]);
        m_frames.push(std::move(fr), gen);
    }
    decoded.clear();
}

bool Player::soundFlowing() const
{
    return m_soundOpen && m_soundWanted && m_mode == Mode::Playing && rate() == 1 && !m_unpaced &&
           !timesource::isTest();
}

void Player::readerLoop()
{
    Lock lock(m_mutex);
    bool keyOnlyBefore = false;
    std::uint64_t skipped = 0, skippedGen = 1;  // video packets left out since the last one queued
    run(lock, Stage::Reader, [&] {
        if (m_seekPending) {
            m_seekPending = false;
            const std::optional<double> time = m_seekTime;
            const std::int64_t key = m_seekKey;
            const std::uint64_t gen = m_gen;
            lock.unlock();
            std::optional<double> start;
            start = time ? m_source->seekTime(*time) : m_source->seekBefore(key);
            lock.lock();
            if (gen == m_gen && start) {
                m_runStart = *start;
            } else if (gen == m_gen) {
                m_packets.push({}, gen);
                m_readerDone = true;
            }
            m_cv.notify_all();
            return;
        }
        if (m_mode == Mode::Stopped || m_readerDone || m_packets.full() ||
            (m_soundPackets.full() && soundFlowing())) {
            m_cv.wait(lock);
            return;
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
            return;
        if (!got) {
            m_packets.push({}, gen);
            m_readerDone = true;
        } else if (sp.audio) {
            // Kept while sound is off too, so that it can start in step with the picture.
            if (!m_sound)
                return;
            const std::size_t bytes = packetBytes(sp.pkt.get());
            m_soundPackets.push({std::move(sp.pkt)}, gen, bytes);
            if (!soundFlowing())
                m_soundPackets.trim(kMaxSoundPackets / 2);
        } else {
            if (skippedGen != gen) {
                skipped = 0;
                skippedGen = gen;
            }
            if (keyOnly && !sp.key) {
                ++skipped;
                return;
            }
            const std::size_t bytes = packetBytes(sp.pkt.get());
            m_packets.push({std::move(sp.pkt), std::exchange(skipped, 0)}, gen, bytes);
        }
        m_cv.notify_all();
    });
}

void Player::decoderLoop()
{
    Lock lock(m_mutex);
    std::uint64_t decoderGen = 1;
    std::vector<av::FramePtr> decoded;
    std::vector<std::uint64_t> skips;
    std::map<std::int64_t, std::uint64_t> gaps;   // packet tag -> pictures left out before it
    run(lock, Stage::Decoder, [&] {
        const std::uint64_t gen = m_gen;
        const double runStart = m_runStart;
        // The stage's backlog first; it belongs to the generation of its packets.
        const bool catchUp = m_video.backlog() && decoderGen == gen;
        if (m_frames.full() || (!catchUp && !m_packets.front(gen))) {
            m_cv.wait(lock);
            return;
        }
        std::optional<Packet> p;
        if (!catchUp)
            p = m_packets.take();
        const bool measure = !m_keyOnly;
        lock.unlock();
        m_cv.notify_all();  // room for the reader
        decoded.clear();
        if (p && gen != decoderGen) {
            m_video.restart();
            m_timeline.restart(runStart);
            decoderGen = gen;
            gaps.clear();
        }
        // Real time, also under a test clock: this is what decoding costs the machine.
        const auto t0 = std::chrono::steady_clock::now();
        bool ended;
        if (p) {
            const std::int64_t tag = ++m_tag;
            if (p->skipped > 0)
                gaps[tag] = p->skipped;
            ended = m_video.decode(p->pkt.get(), tag, decoded);
        } else {
            ended = m_video.catchUp(decoded);
        }
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        skips.assign(decoded.size(), 0);
        for (std::size_t i = 0; i < decoded.size(); ++i)
            for (auto g = gaps.begin(); g != gaps.end() && g->first <= decoded[i]->reordered_opaque;) {
                skips[i] += g->second;
                g = gaps.erase(g);
            }
        lock.lock();
        if (measure && !decoded.empty()) {
            const double per = spent / static_cast<double>(decoded.size());
            m_decodeSeconds = m_decodeSeconds > 0 ? 0.9 * m_decodeSeconds + 0.1 * per : per;
            updateKeyframesOnly();
        }
        if (gen == m_gen) {
            pushDecoded(decoded, gen, skips);
            if (ended)
                m_frames.push({}, gen);
            m_cv.notify_all();
        }
    });
}

void Player::soundLoop()
{
    Lock lock(m_mutex);
    std::uint64_t soundGen = 0;
    std::vector<SoundChunk> chunks;
    run(lock, Stage::Sound, [&] {
        const std::uint64_t gen = m_gen;
        SoundFormat to;
        if (!m_soundPackets.front(gen) || !soundFlowing() || !m_audio->room() || !m_audio->format(to)) {
            m_cv.wait(lock);  // the device's callback wakes it when it took sound
            return;
        }
        const Packet p = m_soundPackets.take();
        lock.unlock();
        m_cv.notify_all();  // room for the reader
        chunks.clear();
        if (gen != soundGen) {
            m_sound->restart();
            soundGen = gen;
        }
        m_sound->decode(p.pkt.get(), to, chunks);
        lock.lock();
        if (gen == m_gen)
            m_audio->queue(chunks);
    });
}

bool Player::waitUntil(Lock& lock, double until)
{
    const std::uint64_t gen = m_gen;
    timesource::waitUntil(m_cv, lock, until);
    return gen == m_gen && !m_guard.aborted();
}

void Player::presenterLoop()
{
    Lock lock(m_mutex);
    run(lock, std::nullopt, [&] {
        const std::uint64_t gen = m_gen;
        if (std::exchange(m_redraw, false) && m_lastShown && m_mode != Mode::Stopped) {
            const av::FramePtr picture = av::refFrame(m_lastShown.get());
            present(lock, picture.get());
            return;
        }
        Frame* f = m_frames.front(gen);
        if (f && m_back.active) {
            backStep(lock, *f, gen);
            return;
        }
        if (!f || m_mode == Mode::Stopped || (m_mode == Mode::Paused && !m_showOne && m_stepsForward == 0)) {
            m_cv.wait(lock);
            return;
        }
        if (m_landing.active && landing(lock, *f, gen))
            return;
        const double now = timesource::now();
        if (!f->frame) {
            // The end: after the last picture has had its time on screen.
            if (m_mode != Mode::Playing) {
                m_stepsForward = 0;  // nothing left to step to
                m_showOne = false;
                m_cv.wait(lock);
                return;
            }
            const double until = m_unpaced || !m_anchored ? now : dueAt(m_stats.lastPts + 1.0 / m_fps, now);
            if (until > now + kEarly) {
                waitUntil(lock, until);
                return;
            }
            m_frames.take();
            finish(lock);
            return;
        }
        // Its own clock starts from the first picture of a run; a group's runs already.
        const bool timed = m_anchored || m_follow.clock;
        if (!m_anchored)
            anchor(f->pts, now);
        if (timed && m_mode == Mode::Playing && !m_unpaced) {
            double heard;
            if (soundFlowing()) {
                if (!m_follow.clock && m_audio->heard(heard))
                    m_clock.syncTo(heard, now, kAudioSyncTolerance);
                m_audio->follow(mediaNow(now), now);
            }
            const double due = dueAt(f->pts, now);
            if (due > now + kEarly) {
                waitUntil(lock, due);
                return;
            }
            // Late: skip this picture when the next one is due already.
            const double at = mediaNow(now);
            const Frame* next = m_frames.second(gen);
            if (next && next->frame && at >= next->pts) {
                m_frames.take();
                ++m_stats.dropped;
                m_cv.notify_all();
                return;
            }
            if (m_follow.clock && !keepUp(at - f->pts, at)) {
                ++m_stats.dropped;
                return;
            }
        }
        Frame shown = m_frames.take();
        const bool paused = m_mode == Mode::Paused;
        if (paused) {
            m_clock.set(shown.pts, now);  // playing resumes from the picture stepped to
        } else {
            m_showOne = false;
            m_stepsForward = 0;
        }
        m_cv.notify_all();  // room for the decoder
        show(lock, std::move(shown), gen);
        // The step is done once its picture is out (a jump meanwhile started afresh).
        if (paused && gen == m_gen && !std::exchange(m_showOne, false) && m_stepsForward > 0)
            --m_stepsForward;
    });
}

// Pictures before the seek's target are dropped once the next one is known to be at or
// before it too. A run that starts past the target, or gives no picture at all (decoding
// cannot start from the keyframe the seek found), is sought again from further back.
bool Player::landing(Lock& lock, Frame& front, std::uint64_t gen)
{
    Landing& l = m_landing;
    // The last seek already started from the beginning: going further back cannot help.
    const bool atStart = m_seekTime ? *m_seekTime <= 0 : m_seekKey <= m_sourceInfo.dataStart + 1;
    if (front.frame) {
        const Frame* next = m_frames.second(gen);
        if (!next) {
            m_cv.wait(lock);  // the decoder tells the next picture
            return true;
        }
        const bool nextAtOrBefore = next->frame && (l.byTime ? next->pts <= l.time + kLandingSlack
                                                             : next->key && *next->key <= l.key);
        if (nextAtOrBefore) {
            m_frames.take();
            m_cv.notify_all();  // room for the decoder
            return true;
        }
        const bool past = l.byTime ? front.pts > l.time + 1.0 / m_fps : front.key && *front.key > l.key;
        if (!past || atStart || l.tries >= kBackTries) {
            l.active = false;
            return false;
        }
    } else if (atStart || l.tries >= kBackTries) {
        l.active = false;
        return false;
    }
    Landing again = l;
    ++again.tries;
    const bool showOne = m_showOne;
    landAt(again);
    m_showOne = showOne;
    return true;
}

// With m_mutex held: the clock starts from the first picture of a run.
void Player::anchor(double pts, double now)
{
    m_clock.set(pts, now);
    m_clock.setRate(m_speed.rate(), now);
    if (m_mode == Mode::Playing)
        m_clock.resume(now);
    else
        m_clock.pause(now);
    m_anchored = true;
}

// The presenter's part of a step back, for the picture at the front of the run.
void Player::backStep(Lock& lock, Frame& front, std::uint64_t gen)
{
    const std::optional<std::int64_t> key = front.key;
    // Times also tell a run that went past the target without meeting it.
    const bool reached = !front.frame || (key && (*key == m_back.target ||
                                                  (!m_sourceInfo.bytePositions && *key > m_back.target)));
    if (!reached && ++m_back.taken <= kMaxBackPictures) {
        m_back.held = m_frames.take();
        m_cv.notify_all();  // room for the decoder
        return;
    }
    Frame held = std::move(m_back.held);
    if (!held.frame) {
        // The seek came out at the target, after it or at the end: look further back
        // (demuxers that seek by searching timestamps may land past the keyframe before a time).
        const BackStep done = std::exchange(m_back, {});
        if (done.tries < kBackTries)
            beginBackStep(done.target, done.more, done.tries + 1);
        return;
    }
    anchor(held.pts, timesource::now());
    show(lock, std::move(held), gen);  // still active meanwhile: steps asked for now wait
    const BackStep done = std::exchange(m_back, {});
    if (done.more > 0 && gen == m_gen && m_mode == Mode::Paused && m_shownKey && m_shownKey != m_firstKey)
        beginBackStep(*m_shownKey, done.more - 1);
}

template <typename F>
void Player::withTarget(Lock& lock, F&& f)
{
    lock.unlock();
    {
        std::lock_guard targetLock(m_targetMutex);
        RenderTarget* target;
        {
            std::lock_guard l(m_mutex);
            target = m_target;
        }
        if (target)
            f(*target);
    }
    lock.lock();
}

// Scales the picture for the target as the view is now, and gives it to the target.
void Player::present(Lock& lock, const AVFrame* picture)
{
    const ZoomView view = m_view;
    int w = 0, h = 0;
    withTarget(lock, [&](RenderTarget& target) {
        thread_local Scaler scaler;
        target.size(w, h);
        int stride = 0;
        if (const std::uint8_t* bgra = scaler.scale(picture, w, h, stride, view))
            target.present(bgra, w, h, stride);
    });
    if (w > 0 && h > 0) {
        m_targetWidth = w;
        m_targetHeight = h;
    }
}

void Player::show(Lock& lock, Frame f, std::uint64_t gen)
{
    present(lock, f.frame.get());
    ++m_stats.presented;
    m_stats.lastPts = f.pts;
    if (gen == m_gen && f.position >= 0)
        m_position = f.position;
    m_shownKey = f.key;
    m_lastShown = std::move(f.frame);
}

void Player::finish(Lock& lock)
{
    m_stats.ended = true;
    m_position = 1.0;
    if (m_endPosted)
        return;
    m_endPosted = true;
    withTarget(lock, [](RenderTarget& target) { target.postMessage(QN_WM_VIDEOEND); });
}

// With m_mutex held: everything in flight belongs to the past; the reader seeks next.
void Player::newGeneration()
{
    ++m_gen;
    m_packets.clear();
    m_soundPackets.clear();
    m_frames.clear();
    m_readerDone = false;
    m_anchored = false;
    m_stats.ended = false;
    if (m_audio)
        m_audio->dropQueued();
    m_seekPending = true;
    m_cv.notify_all();
}

// With m_mutex held: the reader goes to the fraction (of the bytes where positions are
// bytes, else of the duration), and the speed is normal again.
void Player::jumpTo(double fraction)
{
    Landing l;
    const SourceInfo& si = m_sourceInfo;
    if (si.bytePositions) {
        l.key = si.dataStart + std::llround(fraction * static_cast<double>(std::max<std::int64_t>(0, si.fileSize - si.dataStart)));
    } else {
        l.byTime = true;
        l.time = fraction * std::max(0.0, si.duration);
    }
    landAt(l);
    m_position = fraction;
    normalSpeed(timesource::now());
}

// With m_mutex held: the reader goes to the keyframe at or before the target (on a retry,
// before a point a second or a megabyte further back, four times more each time).
void Player::landAt(Landing landing)
{
    newGeneration();
    const double reach = reachBack(landing.tries);
    if (landing.byTime) {
        m_seekTime = std::max(0.0, landing.time - reach);
    } else {
        m_seekTime.reset();
        m_seekKey = landing.key + 1 - static_cast<std::int64_t>(reach * kMegabyte);
    }
    landing.active = true;
    m_landing = landing;
    m_back = {};
    m_showOne = false;
    m_stepsForward = 0;
}

// With m_mutex held: the reader goes to the keyframe before the target picture; on a retry,
// before a point further back (a megabyte or a second, four times more each time).
void Player::beginBackStep(std::int64_t target, int more, int tries)
{
    newGeneration();
    const double reach = reachBack(tries);
    const double unit = m_sourceInfo.bytePositions ? kMegabyte : 1e6;
    m_seekTime.reset();
    m_seekKey = target - static_cast<std::int64_t>(reach * unit);
    m_landing = {};
    m_back = {};
    m_back.active = true;
    m_back.target = target;
    m_back.more = more;
    m_back.tries = tries;
}

// With m_mutex held.
double Player::pictureAspect() const
{
    if (m_lastShown)
        return displayAspect(m_lastShown.get());
    return m_info.width > 0 && m_info.height > 0 ? static_cast<double>(m_info.width) / m_info.height : 1.0;
}

// With m_mutex held. Before any picture went to a target, as if it had the picture's shape.
double Player::targetAspect() const
{
    return m_targetWidth > 0 && m_targetHeight > 0 ? static_cast<double>(m_targetWidth) / m_targetHeight
                                                   : pictureAspect();
}

double Player::zoomAt(double x, double y, double factor)
{
    double zoom;
    {
        std::lock_guard lock(m_mutex);
        zoom = m_view.zoomAt(x, y, factor, pictureAspect(), targetAspect());
        m_redraw = true;
    }
    m_cv.notify_all();
    return zoom;
}

bool Player::panBy(double dx, double dy)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_view.panBy(dx, dy, pictureAspect(), targetAspect()))
            return false;
        m_redraw = true;
    }
    m_cv.notify_all();
    return true;
}

bool Player::stepForward()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_mode != Mode::Paused)
            return false;
        if (m_back.active && m_back.more > 0) {
            --m_back.more;  // cancels a step back that has not begun
            return true;
        }
        const Frame* next = m_back.active ? nullptr : m_frames.front(m_gen);
        if (m_stats.ended || (next && !next->frame))
            return false;
        ++m_stepsForward;
    }
    m_cv.notify_all();
    return true;
}

bool Player::stepBack()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_mode != Mode::Paused || m_showOne || !m_shownKey || m_shownKey == m_firstKey)
            return false;
        if (m_back.active) {
            ++m_back.more;
            return true;
        }
        if (m_stepsForward > 0) {
            --m_stepsForward;  // cancels a step forward that has not been shown
            return true;
        }
        beginBackStep(*m_shownKey, 0);
    }
    m_cv.notify_all();
    return true;
}

// With m_mutex held.
void Player::normalSpeed(double now)
{
    m_speed.reset();
    m_clock.setRate(1, now);
    updateKeyframesOnly();
}

void Player::updateKeyframesOnly()
{
    // Keyframes only when full decoding cannot keep up with the speed.
    const double r = rate();
    const bool tooFast = r >= 4 && (m_forceKeyOnly || m_decodeSeconds * m_fps * r > 0.7);
    m_keyOnly = !m_unpaced && tooFast;
    m_stats.keyframesOnly = m_keyOnly;
}

double Player::mediaNow(double now) const
{
    return m_follow.clock ? m_follow.clock->state().at(now) - m_follow.offset : m_clock.get(now);
}

double Player::dueAt(double pts, double now) const
{
    return m_follow.clock ? m_follow.clock->state().timeOf(pts + m_follow.offset, now) : m_clock.timeOf(pts, now);
}

double Player::rate() const { return m_follow.clock ? m_follow.clock->rate() : m_speed.rate(); }

// With m_mutex held: false when a following port, whose picture on turn is `late` seconds
// after the clock's time `at`, seeks to where the clock is instead of showing it. The picture
// such a seek lands on is shown however late it is, so that a port that cannot keep up still
// shows one picture a seek rather than none.
bool Player::keepUp(double late, double at)
{
    if (std::exchange(m_catchingUp, false))
        return true;  // the picture the seek landed on
    if (late > kBehind) {
        Landing l;
        l.byTime = true;
        l.time = at;
        landAt(l);
        m_catchingUp = true;
        m_behind = true;
    } else if (late <= 1.0 / m_fps) {
        m_behind = false;
    }
    m_stats.behind = m_behind;
    return !m_catchingUp;
}

void Player::follow(std::shared_ptr<GroupClock> clock, double offset)
{
    std::lock_guard order(m_followMutex);
    if (m_guard.aborted())
        return;  // closing: a group must not keep a port that is going away
    leaveGroup();
    // The group wakes the port after every change of its clock; outside m_mutex.
    const int id = clock ? clock->state().follow([this] {
        {
            std::lock_guard lock(m_mutex);
            updateKeyframesOnly();
        }
        m_cv.notify_all();
    }) : 0;
    {
        std::lock_guard lock(m_mutex);
        m_follow = {std::move(clock), std::isfinite(offset) ? offset : 0, id};
        m_behind = false;
        m_anchored = false;  // its own clock starts again from the next picture
        updateKeyframesOnly();
    }
    m_cv.notify_all();
}

// Outside m_mutex, with m_followMutex held: the group's clock no longer wakes the port.
void Player::leaveGroup()
{
    std::shared_ptr<GroupClock> clock;
    int id;
    {
        std::lock_guard lock(m_mutex);
        clock = std::exchange(m_follow.clock, nullptr);
        id = m_follow.id;
    }
    if (clock)
        clock->state().leave(id);
}

void Player::play(RenderTarget* target)
{
    bool soundOn;
    {
        std::lock_guard lock(m_mutex);
        // A new window shows the picture of the moment at once: at the end none follows it.
        if (target != m_target && m_mode != Mode::Stopped)
            m_redraw = true;
        m_target = target;
        if (m_mode == Mode::Stopped)
            jumpTo(0);
        m_stepsForward = 0;
        m_back.more = 0;
        if (m_mode != Mode::Playing) {
            const double now = timesource::now();
            normalSpeed(now);
            m_clock.resume(now);
            m_mode = Mode::Playing;
        }
        soundOn = m_soundWanted;
    }
    if (m_audio)
        m_audio->setPaused(!soundOn);
    m_cv.notify_all();
}

void Player::pause()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_mode != Mode::Playing)
            return;
        const double now = timesource::now();
        m_mode = Mode::Paused;
        m_stepsForward = 0;
        m_clock.pause(now);
        // The speed cycle starts again from normal, as the window's step counter does.
        normalSpeed(now);
    }
    if (m_audio)
        m_audio->setPaused(true);
    m_cv.notify_all();
}

void Player::stop()
{
    {
        std::lock_guard lock(m_mutex);
        jumpTo(0);
        m_mode = Mode::Stopped;
        m_clock.pause(timesource::now());
    }
    if (m_audio)
        m_audio->setPaused(true);
    m_cv.notify_all();
}

void Player::step(void (SpeedSteps::*press)())
{
    std::lock_guard lock(m_mutex);
    (m_speed.*press)();
    m_clock.setRate(m_speed.rate(), timesource::now());
    updateKeyframesOnly();
    m_cv.notify_all();
}

void Player::setPosition(double fraction)
{
    {
        std::lock_guard lock(m_mutex);
        jumpTo(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0);
        if (m_mode == Mode::Stopped)
            m_mode = Mode::Paused;
        m_showOne = m_mode == Mode::Paused;
    }
    m_cv.notify_all();
}

bool Player::seekTo(double seconds)
{
    if (!std::isfinite(seconds))
        return false;
    {
        std::lock_guard lock(m_mutex);
        Landing l;
        l.byTime = true;
        l.time = std::max(0.0, seconds);
        landAt(l);
        normalSpeed(timesource::now());
        if (m_mode == Mode::Stopped)
            m_mode = Mode::Paused;
        m_showOne = m_mode == Mode::Paused;
    }
    m_cv.notify_all();
    return true;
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
    const bool ok = m_audio->start();
    bool paused;
    {
        std::lock_guard lock(m_mutex);
        m_soundOpen = ok;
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
        m_soundOpen = false;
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

double Player::position() const
{
    std::lock_guard lock(m_mutex);
    return m_position;
}

bool Player::recordedTime(double fraction, std::int64_t& ms) const
{
    if (!std::isfinite(fraction))
        return false;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const SourceInfo& si = m_sourceInfo;
    // A raw stream is asked by byte: with data from byte 100 to 1100, fraction 0.5 asks for byte
    // 600.
    if (m_survey)
        return m_survey->clockAt(si.dataStart + std::llround(fraction * static_cast<double>(si.fileSize - si.dataStart)), ms);
    const double seconds = fraction * duration();
    // The very start needs only the creation time; a later point also needs a known duration.
    if (!si.createdMs || (fraction > 0 && seconds <= 0))
        return false;
    ms = *si.createdMs + std::llround(seconds * 1000);
    return true;
}

double Player::duration() const
{
    if (m_survey)
        return m_survey->duration().seconds;
    return std::max(0.0, m_sourceInfo.duration);
}

bool Player::durationEstimated() const { return m_survey && m_survey->duration().estimated; }

bool Player::shownPicture(const std::function<void(const Picture&)>& onPicture) const
{
    av::FramePtr picture;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastShown)
            return false;
        picture = av::refFrame(m_lastShown.get());
    }
    Yuv420Converter converter;
    Picture planes;
    if (!viewPicture(picture.get(), converter, planes))
        return false;
    onPicture(planes);
    return true;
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
    PortStats s = m_stats;
    s.speedStep = m_speed.step();
    s.stepping = m_back.active || m_stepsForward > 0 || m_showOne;
    return s;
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

void Player::failNext(Stage stage)
{
    m_failNext.fetch_or(bit(stage));
    m_cv.notify_all();
}

} // namespace qn
