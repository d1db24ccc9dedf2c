// Sound: the file's audio decoded and converted to the device's format, played through an
// SDL2 device, with volume and the media time that is being heard (the master clock).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "av.h"

namespace qn {

class AudioOutput {
public:
    // Null when the stream cannot be decoded; the video then plays without sound.
    static std::unique_ptr<AudioOutput> create(const AVCodecParameters* par, AVRational timeBase);
    ~AudioOutput();

    // Device on or off (any thread but the reader's decode). start() is false without a device.
    bool start();
    void stop();
    void setVolume(int volume);  // 0..65535
    void setPaused(bool paused);

    // Reader thread: decode a packet into queued sound; room() tells whether to wait first.
    bool room() const;
    void decode(const AVPacket* pkt);
    // Drops decoder state (reader thread) / queued sound (any thread) after a jump.
    void resetDecoder();
    void dropQueued();

    // Media time being heard now, when sound is flowing.
    bool heard(double& pts) const;

    // The picture's clock (media time `pts` at engine time `at`). Sound that is far from it,
    // after a jump or after sound was off while reading went on, is not played out of step:
    // what is past is dropped, what is ahead waits.
    void follow(double pts, double at);

    const char* codecName() const;

private:
    AudioOutput() = default;
    static void callback(void* self, Uint8* out, int len);
    void fill(Uint8* out, int len);
    bool setupResampler();

    // Reader thread only.
    av::CodecPtr m_dec;
    av::SwrPtr m_swr;
    AVRational m_tb{1, 1};
    double m_nextPts = 0;
    int m_swrRate = 0;
    int m_swrChannels = 0;

    struct Chunk {
        std::vector<std::uint8_t> data;
        std::size_t used = 0;
        double pts = 0;
    };
    // Everything below is guarded by m_mutex (SDL's callback thread reads it).
    mutable std::mutex m_mutex;
    SDL_AudioDeviceID m_device = 0;
    SDL_AudioSpec m_spec{};
    std::deque<Chunk> m_queue;
    std::size_t m_queuedBytes = 0;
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
