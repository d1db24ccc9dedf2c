// Opening a port and the API's calls that are not the presenter's alone; the stages live in
// files of their own.
#include "player.h"

#include <algorithm>
#include <cmath>

namespace qn {

// Builds the port in an order the stages depend on: source, first pictures, picture rate, index,
// sound, queue, and the threads last, so that none of this needs to reckon with a running stage. A
// null return leaves the half-built Player to its destructor, which copes with absent parts.
std::unique_ptr<Player> Player::open(const char* path, int threads)
{
    std::unique_ptr<Player> p(new Player);
    p->m_guard.setBudget(kOpenBytes, kOpenTime);
    std::unique_ptr<Source> source = openSource(path, p->m_guard);
    if (!source)
        return nullptr;
    // Opening succeeds only with a picture really decoded, within the budget.
    bool ended = false;
    std::vector<av::FramePtr> decoded = p->m_decoder.openFirst(*source, p->m_guard, ended, threads);
    if (decoded.empty())
        return nullptr;
    p->m_guard.liftBudget();

    const double streamFps = p->m_decoder.streamFps();
    // A stream that states no rate is played at 25, and fpsAssumed below tells the caller so.
    const double fps = streamFps > 0 ? streamFps : 25;
    source->setPictureRate(fps);
    const SourceInfo& si = p->m_sourceInfo = source->info();
    p->m_control.setFps(fps);
    p->m_decoder.setup(si, source->videoTimeBase(), fps);
    if (si.format == "h264") {
        p->m_survey = std::make_unique<RawSurvey>(path, si.dataStart, si.fileSize, source->audio(), fps);
        if (std::optional<FileIndex> offered = takeOfferedIndex(path))
            p->m_count = std::make_unique<PictureCount>(std::move(*offered));
        else
            p->m_count = std::make_unique<PictureCount>(path);
        // The callbacks given to the source hold bare pointers into this Player. They stay valid
        // because the source ends up in its reader stage, whose thread shutdown() joins.
        source->setKeyframeTimes([player = p.get()](std::int64_t pos) { return player->keyframeTime(pos); });
        const auto key = [](std::optional<IndexedKeyframe> k) {
            return k ? std::optional<Source::Keyframe>(Source::Keyframe{k->pos, k->seconds}) : std::nullopt;
        };
        PictureCount& count = *p->m_count;
        source->setKeyframeIndex({[&count, key](double seconds) { return key(count.keyframeAtTime(seconds)); },
                                  [&count, key](std::int64_t pos) { return key(count.keyframeBeforeByte(pos)); }});
    }
    StreamInfo& info = p->m_info;
    info.format = si.format;
    info.codec = p->m_decoder.codecName();
    // The size is read here because queue() below moves the pictures out and clears the vector.
    info.width = decoded.front()->width;
    info.height = decoded.front()->height;
    info.fps = fps;
    info.fpsAssumed = streamFps <= 0;
    info.bytePositions = si.bytePositions;
    if (std::unique_ptr<SoundStage> sound = SoundStage::create(source->audio(), source->audioTimeBase())) {
        info.audio = sound->codecName();
        PortControl& control = p->m_control;
        // The format is read from `sound` before it is moved into the feed below.
        p->m_audio = std::make_unique<AudioOutput>(sound->streamFormat(), [&control] { control.soundWake.poke(); });
        p->m_control.setAudio(p->m_audio.get());
        p->m_sound = std::make_unique<SoundFeed>(p->m_control, std::move(sound), *p->m_audio);
    }

    // Generation 1 is what the decoder stage starts with, so these pictures and the first packets
    // decoded belong to one run.
    p->m_decoder.queue(decoded, 1);
    const std::optional<std::int64_t> firstKey =
        p->m_control.frames.peek(1, [](const Frame* f, const Frame*) { return f->key; });
    if (ended) {
        // An empty frame marks the end, as DecoderStage::step() does when the file ends later.
        p->m_control.frames.push({}, 1);
        p->m_control.change([](Control& c) { c.readerDone = true; });
    }
    p->m_decoder.setFirstKey(firstKey);
    p->m_presenter.setup(si, info.width, info.height, fps, p->m_audio.get(), firstKey);
    // `source` is given away here, so whatever needs it has to come earlier.
    p->m_reader = std::make_unique<ReaderStage>(p->m_control, std::move(source), p->m_sound != nullptr);
    p->start();
    return p;
}

void Player::start()
{
    // Handed to every stage's loop as its failure handler, so a failure in one of them reaches the
    // presenter.
    const auto failed = [this] { m_presenter.endAfterFailure(); };
    const auto thread = [&](Wakeup& wake, std::optional<Stage> stage, auto step) {
        // Captures `wake` by reference, which outlives this call as part of m_control; the rest is
        // copied, since the locals here are gone while the thread runs.
        return std::thread([this, &wake, stage, step, failed] { runStage(m_control, m_guard, wake, stage, step, failed); });
    };
    m_readerThread = thread(m_control.readerWake, Stage::Reader, [this](Wakeup::Ticket t) { m_reader->step(t); });
    m_decoderThread = thread(m_control.decoderWake, Stage::Decoder, [this](Wakeup::Ticket t) { m_decoder.step(t); });
    m_presenterThread = thread(m_control.presenterWake, std::nullopt, [this](Wakeup::Ticket t) { m_presenter.step(t); });
    if (m_sound)
        m_soundThread = thread(m_control.soundWake, Stage::Sound, [this](Wakeup::Ticket t) { m_sound->step(t); });
}

Player::~Player() { shutdown(); }

// First everything a thread could be busy with is told to end, then all are poked, then joined. A
// poke before abort() and close() could wake a thread that finds nothing changed and waits again.
// The joinable() test covers threads that were not started, such as sound in a silent file or all
// of them after a failed open, and a repeated call.
void Player::shutdown()
{
    if (m_audio)
        m_audio->stop();
    m_guard.abort();
    if (m_count)
        m_count->stop();
    m_presenter.close();
    m_control.pokeAll();
    for (std::thread* t : {&m_readerThread, &m_decoderThread, &m_presenterThread, &m_soundThread})
        if (t->joinable())
            t->join();
}

void Player::play(RenderTarget* target, bool backward)
{
    const bool soundOn = m_presenter.play(target, backward);
    if (m_audio)
        m_audio->setPaused(!soundOn);
}

void Player::pause()
{
    // The presenter is asked first, so that a port without sound is paused too.
    if (m_presenter.pause() && m_audio)
        m_audio->setPaused(true);
}

void Player::stop()
{
    m_presenter.stop();
    if (m_audio)
        m_audio->setPaused(true);
}

bool Player::seekTo(double seconds)
{
    // Only NaN and infinities are refused here; the range is not checked.
    if (!std::isfinite(seconds))
        return false;
    m_presenter.seekTo(seconds);
    return true;
}

bool Player::openSound()
{
    // The wish is recorded even where the file has no sound and the call returns false.
    m_control.change([](Control& c) { c.soundWanted = true; });
    if (!m_audio)
        return false;
    // Before the start, so that sound queued earlier is not played now.
    m_audio->dropQueued();
    const bool ok = m_audio->start();
    // soundOpen is set and the mode read in one change, so the output is paused by the mode that
    // held at that moment: it sounds only while playing.
    const bool paused = m_control.change([ok](Control& c) {
        c.soundOpen = ok;
        return c.mode != Mode::Playing;
    });
    m_audio->setPaused(paused);
    return ok;
}

void Player::closeSound()
{
    m_control.change([](Control& c) {
        c.soundWanted = false;
        c.soundOpen = false;
    });
    if (m_audio)
        m_audio->stop();
}

void Player::setVolume(int volume)
{
    if (m_audio)
        m_audio->setVolume(volume);
}

void Player::setUnpaced(bool unpaced)
{
    m_control.change([unpaced](Control& c) { c.unpaced = unpaced; });
}

void Player::forceKeyframesOnly(bool force)
{
    m_control.change([force](Control& c) { c.forceKeyOnly = force; });
}

void Player::holdBackwardPictures(int pictures)
{
    // A negative count is held as 0.
    m_control.change([pictures](Control& c) { c.backPictures = std::max(0, pictures); });
}

// A raw file's fraction is a place in its bytes, looked up in the index or the survey; any other
// file's is a share of its duration, added to its creation time. `fraction` is clamped to 0..1.
bool Player::recordedTime(double fraction, std::int64_t& ms) const
{
    if (!std::isfinite(fraction))
        return false;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const SourceInfo& si = m_sourceInfo;
    if (m_survey) {
        const std::int64_t pos = si.dataStart + std::llround(fraction * static_cast<double>(si.fileSize - si.dataStart));
        // Once the picture index is in, the clock comes from it: the picture on screen's own
        // time where the fraction is its position (as it went through a float), a keyframe's
        // where the byte is one; else only the stretch from the keyframe before is read.
        if (m_count->seconds()) {
            // How far a byte position may drift by passing through a float, whose 24-bit mantissa
            // makes the error grow with the file: 1 GiB gives 2 + 128 = 130 bytes.
            const std::int64_t slack = 2 + static_cast<std::int64_t>(static_cast<double>(si.fileSize) * 0x1p-23);
            const std::int64_t shownPos =
                si.dataStart + std::llround(m_presenter.position() * static_cast<double>(si.fileSize - si.dataStart));
            const PortStats stats = m_presenter.stats();
            std::optional<std::int64_t> clock;
            // lastPts stands for the picture on screen only once one was presented and no step is
            // under way.
            if (stats.presented > 0 && !stats.stepping && std::llabs(pos - shownPos) <= slack)
                clock = m_count->clockAt(stats.lastPts);
            else if (const std::optional<IndexedKeyframe> key = m_count->keyframeBeforeByte(pos + slack + 1);
                     key && m_count->clockAt(key->seconds)) {
                if (key->pos + slack >= pos)
                    clock = key->ms;
                else if (std::int64_t after = 0; m_survey->clockAfter(key->pos, key->ms, pos, after))
                    clock = after;
            }
            // `ms` is left as it was when no clock was found.
            if (clock)
                ms = *clock;
            return clock.has_value();
        }
        // Until the index is in, or when its scan failed, the survey answers from the file.
        return m_survey->clockAt(pos, ms);
    }
    const double seconds = fraction * duration();
    // A positive fraction that gives no seconds means the duration is unknown; fraction 0 needs
    // only the creation time. With 60 s, 0.25 adds 15000 ms.
    if (!si.createdMs || (fraction > 0 && seconds <= 0))
        return false;
    ms = *si.createdMs + std::llround(seconds * 1000);
    return true;
}

// The best source wins: the finished count, then the survey's estimate, then the container's own
// figure, with a negative one taken as 0. For a raw file the value can therefore change while it
// plays, once the scan is in.
double Player::duration() const
{
    if (m_count)
        if (const std::optional<double> counted = m_count->seconds())
            return *counted;
    if (m_survey)
        return m_survey->duration().seconds;
    return std::max(0.0, m_sourceInfo.duration);
}

bool Player::durationEstimated() const
{
    // False for files without a survey, and from the moment the count is in.
    return m_survey && !(m_count && m_count->seconds()) && m_survey->duration().estimated;
}

} // namespace qn
