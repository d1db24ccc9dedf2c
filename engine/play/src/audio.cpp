// Sound decoding and conversion, and the SDL2 device per port whose callback only copies
// queued samples and applies the volume.
#include "audio.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <dlfcn.h>

#include "media/log.h"
#include "stage_limits.h"
#include "timesource.h"

namespace qn {
namespace {

std::mutex g_sdlMutex;  // SDL's subsystem set-up is not thread-safe

constexpr double kOutOfStep = 0.2;  // sound this far from the picture's clock is realigned

// alsa-lib writes its own complaints to stderr when SDL probes a machine without a sound
// card; the engine prints nothing, so they go nowhere. Looked up at run time, as SDL does,
// so that the engine needs no ALSA to build or run.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// SDL's own lines go where FFmpeg's go.
void routeSdlLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        SDL_LogSetOutputFunction(
            [](void*, int, SDL_LogPriority priority, const char* message) {
                if (!log::wanted())
                    return;
                char line[1024];
                std::snprintf(line, sizeof line, "SDL: %s\n", message);
                log::emit(priority >= SDL_LOG_PRIORITY_ERROR ? 0 : (priority >= SDL_LOG_PRIORITY_WARN ? 1 : 2), line);
            },
            nullptr);
    });
}

void silenceAlsa()
{
    static std::once_flag once;
    std::call_once(once, [] {
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
        if (!alsa)
            return;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&ignoreAlsaError);
    });
}

// SDL keeps per-thread storage (its error state) for every thread that calls it, and frees it
// by itself only on the threads it created: the API threads that open and close devices here
// release theirs when they leave.
class SdlThreadStorage {
public:
    SdlThreadStorage() = default;
    ~SdlThreadStorage() { SDL_TLSCleanup(); }
    SdlThreadStorage(const SdlThreadStorage&) = delete;
    SdlThreadStorage& operator=(const SdlThreadStorage&) = delete;
};

} // namespace

std::unique_ptr<SoundStage> SoundStage::create(const AVCodecParameters* par, AVRational timeBase)
{
    const AVCodec* codec = par ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec)
        return nullptr;
    std::unique_ptr<SoundStage> stage(new SoundStage);
    stage->m_dec.reset(avcodec_alloc_context3(codec));
    if (!stage->m_dec || avcodec_parameters_to_context(stage->m_dec.get(), par) < 0)
        return nullptr;
    stage->m_dec->pkt_timebase = timeBase;
    if (avcodec_open2(stage->m_dec.get(), codec, nullptr) < 0)
        return nullptr;
    stage->m_tb = timeBase;
    stage->m_streamFormat = {par->sample_rate > 0 ? par->sample_rate : 8000,
                             std::clamp(par->ch_layout.nb_channels, 1, 2)};
    return stage;
}

void SoundStage::restart()
{
    avcodec_flush_buffers(m_dec.get());
    m_swr.reset();
}

// Converts one decoded frame; the converter is set up again whenever either side changes.
bool SoundStage::convert(const AVFrame* f, const SoundFormat& to, SoundChunk& chunk)
{
    const SoundFormat from{f->sample_rate, f->ch_layout.nb_channels};
    if (from.rate <= 0 || to.rate <= 0 || to.channels <= 0)
        return false;
    if (!m_swr || !(to == m_swrTo) || !(from == m_swrFrom) || f->format != m_swrSampleFormat) {
        m_swr.reset();
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, to.channels);
        AVChannelLayout inLayout{};
        if (from.channels <= 0 || av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
            av_channel_layout_default(&inLayout, 1);
        SwrContext* swr = nullptr;
        int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, to.rate, &inLayout,
                                      static_cast<AVSampleFormat>(f->format), from.rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        av::SwrPtr owned(swr);
        if (err < 0 || swr_init(swr) < 0)
            return false;
        m_swr = std::move(owned);
        m_swrTo = to;
        m_swrFrom = from;
        m_swrSampleFormat = f->format;
    }
    const int maxOut = swr_get_out_samples(m_swr.get(), f->nb_samples);
    if (maxOut <= 0)
        return false;
    chunk.data.resize(static_cast<std::size_t>(maxOut) * to.channels * 2);
    std::uint8_t* planes[1] = {chunk.data.data()};
    const int got = swr_convert(m_swr.get(), planes, maxOut, const_cast<const std::uint8_t**>(f->extended_data),
                                f->nb_samples);
    if (got <= 0)
        return false;
    chunk.data.resize(static_cast<std::size_t>(got) * to.channels * 2);
    return true;
}

void SoundStage::decode(const AVPacket* pkt, const SoundFormat& to, std::vector<SoundChunk>& out)
{
    if (avcodec_send_packet(m_dec.get(), pkt) < 0)
        return;
    av::FramePtr f = av::makeFrame();
    while (avcodec_receive_frame(m_dec.get(), f.get()) >= 0) {
        if (f->best_effort_timestamp != AV_NOPTS_VALUE)
            m_nextPts = static_cast<double>(f->best_effort_timestamp) * av_q2d(m_tb);
        SoundChunk chunk;
        chunk.pts = m_nextPts;
        if (f->sample_rate > 0)
            m_nextPts += static_cast<double>(f->nb_samples) / f->sample_rate;
        if (convert(f.get(), to, chunk))
            out.push_back(std::move(chunk));
        av_frame_unref(f.get());
    }
}

// The audio subsystem and one open device of it; closed (waiting for a running callback)
// and released together. Created and destroyed with g_sdlMutex held.
class AudioOutput::Device {
public:
    static std::unique_ptr<Device> open(const SoundFormat& wanted, AudioOutput* owner, SDL_AudioSpec& have)
    {
        std::unique_ptr<Device> d(new Device);
        silenceAlsa();
        routeSdlLog();
        // The program that plays through the engine keeps its own signal handling: SDL must
        // not take SIGINT and SIGTERM.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        d->m_subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (!d->m_subsystem)
            return nullptr;
        SDL_AudioSpec want{};
        want.freq = wanted.rate;
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(wanted.channels);
        want.samples = static_cast<Uint16>(std::clamp(wanted.rate / 50, 256, 4096));
        want.callback = [](void* self, Uint8* out, int len) {
            try {
                static_cast<AudioOutput*>(self)->fill(out, len);
            } catch (...) {
                std::memset(out, 0, static_cast<std::size_t>(len));  // nothing may escape into SDL
            }
        };
        want.userdata = owner;
        d->m_id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (!d->m_id)
            return nullptr;
        return d;
    }
    ~Device()
    {
        if (m_id)
            SDL_CloseAudioDevice(m_id);
        if (m_subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    SDL_AudioDeviceID id() const { return m_id; }

private:
    Device() = default;
    bool m_subsystem = false;
    SDL_AudioDeviceID m_id = 0;
};

AudioOutput::AudioOutput(SoundFormat wanted, std::function<void()> onRoom)
    : m_wanted(wanted), m_onRoom(std::move(onRoom)), m_format(wanted)
{
}

AudioOutput::~AudioOutput() { stop(); }

bool AudioOutput::start()
{
    SdlThreadStorage released;
    std::lock_guard sdl(g_sdlMutex);
    if (m_device)
        return true;
    SDL_AudioSpec have{};
    std::unique_ptr<Device> device = Device::open(m_wanted, this, have);
    if (!device)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_format = {have.freq, have.channels};
        m_heardValid = false;
        const char* driver = SDL_GetCurrentAudioDriver();
        m_master = !driver || std::strcmp(driver, "dummy") != 0;
    }
    SDL_PauseAudioDevice(device->id(), 0);
    m_device = std::move(device);
    return true;
}

void AudioOutput::stop()
{
    SdlThreadStorage released;
    std::lock_guard sdl(g_sdlMutex);
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        m_heardValid = false;
    }
    m_device.reset();  // waits for a running callback; m_mutex must not be held
    dropQueued();
}

void AudioOutput::setVolume(int volume)
{
    std::lock_guard lock(m_mutex);
    m_volume = std::clamp(volume, 0, 65535);
}

void AudioOutput::setPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_paused = paused;
    m_heardValid = false;
    m_clockValid = false;  // the picture's clock stood still meanwhile: wait for its new time
}

bool AudioOutput::format(SoundFormat& format) const
{
    std::lock_guard lock(m_mutex);
    format = m_format;
    return m_open;
}

bool AudioOutput::room() const
{
    std::lock_guard lock(m_mutex);
    return m_queuedBytes < m_format.bytesPerSecond() * kDeviceQueueSeconds;
}

void AudioOutput::queue(std::vector<SoundChunk>& chunks)
{
    std::lock_guard lock(m_mutex);
    for (SoundChunk& c : chunks) {
        m_queuedBytes += c.data.size();
        m_queue.push_back(std::move(c));
    }
    chunks.clear();
}

void AudioOutput::dropQueued()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_queuedBytes = 0;
    m_usedOfFront = 0;
    m_heardValid = false;
    m_clockValid = false;
}

bool AudioOutput::heard(double& pts) const
{
    std::lock_guard lock(m_mutex);
    if (!m_heardValid || m_paused || !m_master)
        return false;
    pts = m_heardPts + (timesource::now() - m_heardAt);
    return true;
}

void AudioOutput::follow(double pts, double at)
{
    std::lock_guard lock(m_mutex);
    m_clockPts = pts;
    m_clockAt = at;
    m_clockValid = true;
}

void AudioOutput::fill(std::uint8_t* out, int len)
{
    {
        std::lock_guard lock(m_mutex);
        mix(out, len);
    }
    if (m_onRoom)
        m_onRoom();
}

void AudioOutput::mix(std::uint8_t* out, int len)
{
    std::memset(out, 0, static_cast<std::size_t>(len));
    if (m_paused || m_queue.empty() || !m_clockValid) {
        m_heardValid = false;  // nothing to play, or the picture's time not known yet
        return;
    }
    const double bytesPerSecond = m_format.bytesPerSecond();
    const double bufferSeconds = len / bytesPerSecond;
    const std::size_t frameBytes = static_cast<std::size_t>(m_format.channels) * 2;
    auto popFront = [&] {
        m_queuedBytes -= m_queue.front().data.size() - m_usedOfFront;
        m_queue.pop_front();
        m_usedOfFront = 0;
    };
    // Where the picture will be when this buffer is heard.
    const double target = m_clockPts + (timesource::now() - m_clockAt) + bufferSeconds;
    while (!m_queue.empty()) {
        const SoundChunk& c = m_queue.front();
        const double at = c.pts + m_usedOfFront / bytesPerSecond;
        const double end = c.pts + c.data.size() / bytesPerSecond;
        if (end < target - kOutOfStep) {
            popFront();
        } else if (at < target - kOutOfStep) {
            std::size_t skip = static_cast<std::size_t>((target - at) * bytesPerSecond) / frameBytes * frameBytes;
            skip = std::min(skip, c.data.size() - m_usedOfFront);
            m_usedOfFront += skip;
            m_queuedBytes -= skip;
        } else {
            break;
        }
    }
    if (m_queue.empty() || m_queue.front().pts > target + kOutOfStep) {
        m_heardValid = false;  // ahead of the picture: silence until it gets there
        return;
    }
    // What is written now is heard after the buffer that the device is playing.
    m_heardPts = m_queue.front().pts + m_usedOfFront / bytesPerSecond - bufferSeconds;
    m_heardAt = timesource::now();
    m_heardValid = true;
    const int gain = m_volume;
    auto* dst = reinterpret_cast<std::int16_t*>(out);
    std::size_t left = static_cast<std::size_t>(len) / 2;
    while (left > 0 && !m_queue.empty()) {
        const SoundChunk& c = m_queue.front();
        const std::size_t samples = std::min(left, (c.data.size() - m_usedOfFront) / 2);
        const auto* src = reinterpret_cast<const std::int16_t*>(c.data.data() + m_usedOfFront);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = static_cast<std::int16_t>(src[i] * gain / 65535);
        dst += samples;
        left -= samples;
        m_usedOfFront += samples * 2;
        m_queuedBytes -= samples * 2;
        if (m_usedOfFront >= c.data.size())
            popFront();
    }
}

} // namespace qn
