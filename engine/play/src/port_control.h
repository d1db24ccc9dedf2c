// What the stages of one port share: the player's mode, generation and pending seek under
// the control lock, the queues between the stages (each under its own lock) and the wake-up
// each stage's thread waits on.
//
// Lock order, outermost first (a thread holding one may take only those after it):
//   Presenter::m_followMutex, GroupClock::State's wake mutex, Presenter::m_targetMutex,
//   Presenter::m_mutex, PortControl::m_mutex, a LinkQueue's mutex, GroupClock::State::mutex,
//   AudioOutput's mutex, a Wakeup's mutex.
// No thread waits (on a Wakeup, a read, a target) while it holds any of them but the
// Wakeup's own and m_targetMutex.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "media/av.h"
#include "media/source.h"
#include "qnplayer.h"
#include "qntesting.h"
#include "queue.h"
#include "stage_limits.h"
#include "wakeup.h"

namespace qn {

class AudioOutput;
struct SoundChunk;

enum class Mode { Paused, Playing, Stopped };

struct Packet {
    av::PacketPtr pkt;          // null marks the end of the stream (backwards: of the stretch)
    std::uint64_t skipped = 0;  // pictures left out before it (keyframes only)
    double runStart = 0;        // media time of a raw stream's first picture after the seek
    std::uint64_t stretch = 0;  // backwards: the stretch it was read for
};

struct Frame {
    av::FramePtr frame;  // null marks the end of the stream (backwards: its start)
    double pts = 0;
    double end = 0;      // backwards: media time the picture's time on screen ends at
    double position = -1;
    std::optional<std::int64_t> key;  // pictureKey
};

// Where backward play starts: from the picture at or before a media time, or from the one
// before the picture whose pictureKey is `key`.
struct BackFrom {
    std::optional<double> time;
    std::int64_t key = 0;
};

// The control state; a copy of it is what a stage acts on for one step.
struct Control {
    Mode mode = Mode::Paused;
    std::uint64_t gen = 1;
    bool seekPending = false;
    // Where the reader seeks: the keyframe at or before media time seekTime where it is set,
    // else the last keyframe before the picture whose pictureKey is seekKey.
    std::optional<double> seekTime;
    std::int64_t seekKey = 0;
    bool readerDone = false;  // the reader delivered the end of this generation (backwards: stretch)
    // Backward play: this generation's pictures go backwards from `backFrom`, a stretch from a
    // keyframe at a time; the decoder asks the reader for each (a seek that keeps the generation).
    bool backward = false;
    BackFrom backFrom;
    std::uint64_t stretch = 0;
    int holdWidth = 0;        // backwards: pictures are held at most this size (0: their own)
    int holdHeight = 0;
    double rate = 1;          // of the clock the presenter goes by; below 0 backwards
    bool unpaced = false;
    bool forceKeyOnly = false;
    int backPictures = 0;     // test seam: pictures a backward stretch holds at most (0: by bytes)
    double decodeSeconds = 0;  // decoding time per picture, smoothed
    bool soundWanted = false;
    bool soundOpen = false;    // the device is open
    bool keyOnly = false;      // follows from the above: fast playback decodes keyframes only

    bool soundFlowing() const;
};

class PortControl {
public:
    PortControl() = default;
    PortControl(const PortControl&) = delete;
    PortControl& operator=(const PortControl&) = delete;

    // Set before the threads start. The device's queue is emptied on every jump.
    void setFps(double fps) { m_fps = fps; }
    void setAudio(AudioOutput* audio) { m_audio = audio; }

    Control state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

    // Runs f(Control&) under the control lock, then wakes every stage to look again.
    template <typename F>
    auto change(F&& f)
    {
        std::unique_lock lock(m_mutex);
        if constexpr (std::is_void_v<decltype(f(m_state))>) {
            f(m_state);
            settle();
            lock.unlock();
            pokeAll();
        } else {
            auto result = f(m_state);
            settle();
            lock.unlock();
            pokeAll();
            return result;
        }
    }

    // Inside change(): everything in flight belongs to the past; the reader seeks next, to
    // `time` where given, else before the picture of `key`.
    void jump(Control& c, std::optional<double> time, std::int64_t key);
    // Inside change(): as jump, but the pictures go backwards from `from` (the decoder seeks).
    void jumpBackward(Control& c, BackFrom from);
    // Inside change(), backwards: the reader seeks for the next stretch, within the generation.
    void seekStretch(Control& c, std::optional<double> time, std::int64_t key);
    // Outside any lock but the presenter's: playback ends here as at the file's end (a stage
    // failed); `tellEnd` queues the end for the presenter.
    void endHere(bool tellEnd);

    // The reader: the pending seek, taken; none when there is none.
    std::optional<Control> takeSeek();
    // The decoder: how long a picture took, measured while all pictures were decoded.
    void decodeTook(double seconds);
    // The sound thread: queues its chunks on the device unless a jump came meanwhile.
    void queueSound(std::uint64_t gen, std::vector<SoundChunk>& chunks);

    void pokeAll();

    Wakeup readerWake, decoderWake, presenterWake, soundWake;
    LinkQueue<Packet> packets{kMaxPackets, kMaxPacketBytes, readerWake, decoderWake};
    LinkQueue<Packet> soundPackets{kMaxSoundPackets, kMaxPacketBytes, readerWake, soundWake};
    LinkQueue<Frame> frames{kMaxFrames, SIZE_MAX, decoderWake, presenterWake};

    // Test seam: the next step of `stage` throws.
    void failNext(Stage stage);
    bool failNow(Stage stage);

private:
    // With m_mutex held: what follows from the rest; the start of a new generation.
    void settle();
    void newGeneration(Control& c);

    double m_fps = 25;
    std::atomic<unsigned> m_failNext{0};  // bits of the stages whose next step throws
    AudioOutput* m_audio = nullptr;
    mutable std::mutex m_mutex;
    Control m_state;  // m_mutex
};

// Seeks that come out past their target are made again, each further back: on the n-th retry
// from 0, 1, 5, 21 ... seconds or megabytes before it, at most this many times.
constexpr int kSeekTries = 6;
inline double reachBack(int tries) { return std::ldexp(1.0, 2 * tries) - 1; }
constexpr double kMegabyte = 1 << 20;

// Runs a stage's steps, each given the ticket its waits start from, until the port closes. A
// step that throws ends the playback of the file as its end would (`failed`), and the thread
// goes on serving later jumps; what `failed` throws stops the thread.
template <typename Step, typename Failed>
void runStage(PortControl& control, const ReadGuard& guard, Wakeup& wake, std::optional<Stage> stage, Step&& step,
              Failed&& failed)
{
    for (;;) {
        // Taken before looking at the guard, so that the poke of a close is not missed.
        const Wakeup::Ticket ticket = wake.ticket();
        if (guard.aborted())
            return;
        try {
            if (stage && control.failNow(*stage))
                throw std::bad_alloc();
            step(ticket);
        } catch (...) {
            try {
                failed();
            } catch (...) {
                return;
            }
        }
    }
}

} // namespace qn
