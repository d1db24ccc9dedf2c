// Sound: the file's audio decoded and converted for the device (SoundStage, no threads of
// its own), and played through an SDL2 device (AudioOutput) with volume and the media time
// that is being heard, which leads the picture's clock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/av.h"

namespace qn {

// Samples as the device takes them: 16-bit, interleaved.
struct SoundFormat {
    int rate = 0;
    int channels = 0;
    bool operator==(const SoundFormat&) const = default;
    double bytesPerSecond() const { return rate * channels * 2.0; }
};

// A run of converted samples and the media time of its first one.
struct SoundChunk {
    std::vector<std::uint8_t> data;
    double pts = 0;
};

// Decodes sound packets into chunks of the device's format. Owned by one thread at a time.
class SoundStage {
public:
    // Null when the stream cannot be decoded; the video then plays without sound.
    static std::unique_ptr<SoundStage> create(const AVCodecParameters* par, AVRational timeBase);

    // What the stream says it holds (rate, channels of at most 2): the format the device is
    // asked for. Fixed at creation, so any thread may read it.
    SoundFormat streamFormat() const { return m_streamFormat; }
    const char* codecName() const { return m_dec->codec->name; }

    // Decodes a packet and appends its sound converted to `to`.
    void decode(const AVPacket* pkt, const SoundFormat& to, std::vector<SoundChunk>& out);
    // After a jump: no state of the sound before it is kept.
    void restart();

private:
    SoundStage() = default;
    bool convert(const AVFrame* f, const SoundFormat& to, SoundChunk& chunk);

    av::CodecPtr m_dec;
    av::SwrPtr m_swr;
    SoundFormat m_swrTo;       // the formats m_swr converts between
    SoundFormat m_swrFrom;
    int m_swrSampleFormat = -1;
    AVRational m_tb{1, 1};
    double m_nextPts = 0;
    SoundFormat m_streamFormat;
};

// The port's sound device and the sound queued for it. start() and stop() come from the API
// thread; queue() from the sound thread; fill() from SDL's callback thread.
class AudioOutput {
public:
    // `onRoom` is called (on SDL's thread, no lock of the output held) whenever the device
    // took sound, so that the stage filling it can go on.
    AudioOutput(SoundFormat wanted, std::function<void()> onRoom);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Device on or off. start() is false without a device. Never call them with a lock held
    // that onRoom takes: closing a device waits for its callback.
    bool start();
    void stop();
    void setVolume(int volume);  // 0..65535
    void setPaused(bool paused);

    // The device's format while it is open.
    bool format(SoundFormat& format) const;
    // True while less than half a second is queued.
    bool room() const;
    void queue(std::vector<SoundChunk>& chunks);
    // Drops queued sound after a jump.
    void dropQueued();

    // Media time being heard now, when sound is flowing from a real device.
    bool heard(double& pts) const;

    // The picture's clock (media time `pts` at engine time `at`). Sound that is far from it,
    // after a jump or after sound was off while reading went on, is not played out of step:
    // what is past is dropped, what is ahead waits.
    void follow(double pts, double at);

    // What the device's callback does: writes `len` bytes of sound in the device's format
    // (the wanted one while no device is open), then calls onRoom.
    void fill(std::uint8_t* out, int len);

private:
    class Device;
    void mix(std::uint8_t* out, int len);  // with m_mutex held

    const SoundFormat m_wanted;
    const std::function<void()> m_onRoom;
    std::unique_ptr<Device> m_device;  // API thread only (start, stop)

    // Everything below is guarded by m_mutex (SDL's callback thread reads it).
    mutable std::mutex m_mutex;
    bool m_open = false;
    SoundFormat m_format;
    std::deque<SoundChunk> m_queue;
    std::size_t m_queuedBytes = 0;
    std::size_t m_usedOfFront = 0;  // bytes of the front chunk already played
    int m_volume = 32767;
    bool m_paused = false;
    bool m_heardValid = false;
    bool m_master = false;  // a real device: its time leads; the dummy driver's does not
    bool m_clockValid = false;
    double m_clockPts = 0;
    double m_clockAt = 0;
    double m_heardPts = 0;
    double m_heardAt = 0;
};

} // namespace qn
