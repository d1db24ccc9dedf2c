// SDL2 audio device per port; decoding and resampling run on the reader thread, the device
// callback only copies queued samples and applies the volume.
#include "audio.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

#include "timesource.h"

namespace qn {
namespace {

std::mutex g_sdlMutex;  // SDL's subsystem set-up is not thread-safe

constexpr double kQueueSeconds = 0.5;
constexpr double kOutOfStep = 0.2;  // sound this far from the picture's clock is realigned

// alsa-lib writes its own complaints to stderr when SDL probes a machine without a sound
// card; the engine prints nothing, so they go nowhere. Looked up at run time, as SDL does,
// so that the engine needs no ALSA to build or run.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa()
{
    // The handler is process-wide, so only the first port to start sets it. The library handle is
    // kept open, since the handler is set inside that loaded copy.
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

} // namespace

// Returns null without parameters, without a decoder for the codec, or when the decoder does not
// open; `out` then frees what was built so far. The device is not opened until start().
std::unique_ptr<AudioOutput> AudioOutput::create(const AVCodecParameters* par, AVRational timeBase)
{
    const AVCodec* codec = par ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec)
        return nullptr;
    std::unique_ptr<AudioOutput> out(new AudioOutput);
    out->m_dec.reset(avcodec_alloc_context3(codec));
    if (!out->m_dec || avcodec_parameters_to_context(out->m_dec.get(), par) < 0)
        return nullptr;
    out->m_dec->pkt_timebase = timeBase;
    if (avcodec_open2(out->m_dec.get(), codec, nullptr) < 0)
        return nullptr;
    out->m_tb = timeBase;
    return out;
}

AudioOutput::~AudioOutput() { stop(); }

const char* AudioOutput::codecName() const { return m_dec->codec->name; }

bool AudioOutput::start()
{
    // Lock order here and in stop(): g_sdlMutex first, then m_mutex. The outer lock is held to the
    // end, so that two starts cannot both find m_device zero and open a device each.
    std::lock_guard sdl(g_sdlMutex);
    {
        std::lock_guard lock(m_mutex);
        if (m_device)
            return true;
    }
    // The stream may not give a rate or channel count yet, hence 8000 Hz and mono as the least. A
    // source of 6 channels asks for 2, and the resampler mixes it down.
    int rate = m_dec->sample_rate > 0 ? m_dec->sample_rate : 8000;
    int channels = std::clamp(m_dec->ch_layout.nb_channels, 1, 2);
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    // About 20 ms for each callback: 48000 Hz gives 960 frames, while 8000 Hz would give 160 and
    // is raised to 256.
    want.samples = static_cast<Uint16>(std::clamp(rate / 50, 256, 4096));
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // SDL may pick another rate or channel count but not another sample format, so samples stay
    // 16-bit, as the byte arithmetic and fill() need.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!dev) {
        // SDL counts subsystem set-ups, so a failed open gives back its own.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_device = dev;
        m_spec = have;
        m_heardValid = false;
        const char* driver = SDL_GetCurrentAudioDriver();
        // The dummy driver plays to nobody, so heard() then offers no clock.
        m_master = !driver || std::strcmp(driver, "dummy") != 0;
    }
    // SDL opens a device paused. It is let go only now that m_spec is stored, because fill()
    // divides by its values.
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

void AudioOutput::stop()
{
    std::lock_guard sdl(g_sdlMutex);
    SDL_AudioDeviceID dev;
    {
        std::lock_guard lock(m_mutex);
        dev = m_device;
        // Cleared before closing, so that decode() queues nothing more; dropQueued() below removes
        // what got in earlier.
        m_device = 0;
        m_heardValid = false;
    }
    if (!dev)
        return;
    SDL_CloseAudioDevice(dev);  // waits for a running callback; m_mutex must not be held
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    dropQueued();
}

void AudioOutput::setVolume(int volume)
{
    std::lock_guard lock(m_mutex);
    m_volume = std::clamp(volume, 0, 65535);
}

// The queue is kept, but after a resume fill() stays silent until follow() brings a new time.
void AudioOutput::setPaused(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_paused = paused;
    m_heardValid = false;
    m_clockValid = false;  // the picture's clock stood still meanwhile: wait for its new time
}

bool AudioOutput::room() const
{
    std::lock_guard lock(m_mutex);
    if (!m_device)
        return true;
    // Two bytes a sample: 48000 Hz stereo makes 192000 bytes a second, so there is room below
    // 96000 queued bytes. The check comes before decoding, so the queue can end somewhat above
    // that.
    double bytesPerSecond = m_spec.freq * m_spec.channels * 2.0;
    return m_queuedBytes < bytesPerSecond * kQueueSeconds;
}

bool AudioOutput::setupResampler()
{
    int rate, channels;
    {
        std::lock_guard lock(m_mutex);
        if (!m_device)
            return false;
        rate = m_spec.freq;
        channels = m_spec.channels;
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, channels);
    AVChannelLayout inLayout{};
    if (m_dec->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&inLayout, &m_dec->ch_layout);
    else
        av_channel_layout_default(&inLayout, 1);
    SwrContext* swr = nullptr;
    int err = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                  m_dec->sample_fmt, m_dec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // Taken over before the checks, so that a failure frees it too.
    m_swr.reset(swr);
    if (err < 0 || swr_init(swr) < 0) {
        m_swr.reset();
        return false;
    }
    // Remembered so that decode() notices when a reopened device has another format.
    m_swrRate = rate;
    m_swrChannels = channels;
    return true;
}

void AudioOutput::decode(const AVPacket* pkt)
{
    if (avcodec_send_packet(m_dec.get(), pkt) < 0)
        return;
    av::FramePtr f = av::makeFrame();
    while (avcodec_receive_frame(m_dec.get(), f.get()) >= 0) {
        // A frame without a timestamp continues where the last one ended: 1024 samples at 48000 Hz
        // move m_nextPts on by about 21 ms.
        if (f->best_effort_timestamp != AV_NOPTS_VALUE)
            m_nextPts = static_cast<double>(f->best_effort_timestamp) * av_q2d(m_tb);
        double pts = m_nextPts;
        if (f->sample_rate > 0)
            m_nextPts += static_cast<double>(f->nb_samples) / f->sample_rate;
        int rate, channels;
        {
            std::lock_guard lock(m_mutex);
            rate = m_spec.freq;
            channels = m_spec.channels;
        }
        if (rate != m_swrRate || channels != m_swrChannels)
            m_swr.reset();  // the device was opened again with another format
        // The frame is dropped when there is no device, but m_nextPts has already moved on, so
        // later sound keeps its right time.
        if (!m_swr && !setupResampler()) {
            av_frame_unref(f.get());
            continue;
        }
        // An upper bound that counts samples the resampler still holds; the chunk is cut to the
        // number really converted afterwards.
        int maxOut = swr_get_out_samples(m_swr.get(), f->nb_samples);
        if (maxOut <= 0 || rate <= 0) {
            av_frame_unref(f.get());
            continue;
        }
        Chunk chunk;
        chunk.pts = pts;
        chunk.data.resize(static_cast<std::size_t>(maxOut) * channels * 2);
        std::uint8_t* outPlanes[1] = {chunk.data.data()};
        int got = swr_convert(m_swr.get(), outPlanes, maxOut, const_cast<const std::uint8_t**>(f->extended_data),
                              f->nb_samples);
        av_frame_unref(f.get());
        if (got <= 0)
            continue;
        chunk.data.resize(static_cast<std::size_t>(got) * channels * 2);
        std::lock_guard lock(m_mutex);
        // The device may have been closed during the conversion, which runs without the lock.
        if (!m_device)
            continue;
        m_queuedBytes += chunk.data.size();
        m_queue.push_back(std::move(chunk));
    }
}

void AudioOutput::resetDecoder()
{
    avcodec_flush_buffers(m_dec.get());
    // Initialising again discards samples held from before the flush.
    if (m_swr)
        swr_init(m_swr.get());
}

void AudioOutput::dropQueued()
{
    std::lock_guard lock(m_mutex);
    m_queue.clear();
    m_queuedBytes = 0;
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

void AudioOutput::callback(void* self, Uint8* out, int len) { static_cast<AudioOutput*>(self)->fill(out, len); }

void AudioOutput::fill(Uint8* out, int len)
{
    std::lock_guard lock(m_mutex);
    // Zero is silence in signed 16-bit, so each early return, or a queue that runs dry, leaves
    // silence.
    std::memset(out, 0, static_cast<std::size_t>(len));
    if (m_paused || m_queue.empty() || !m_clockValid) {
        m_heardValid = false;  // nothing to play, or the picture's time not known yet
        return;
    }
    const double bytesPerSecond = m_spec.freq * m_spec.channels * 2.0;
    const double bufferSeconds = len / bytesPerSecond;
    const std::size_t frameBytes = static_cast<std::size_t>(m_spec.channels) * 2;
    // Where the picture will be when this buffer is heard.
    const double target = m_clockPts + (timesource::now() - m_clockAt) + bufferSeconds;
    // Late sound is thrown away until the front is within kOutOfStep of the target. With target
    // 10.0, a chunk from 9.5 to 9.7 goes whole, while one from 9.7 to 10.1 loses 0.3 s and starts
    // at 10.0, not merely at 9.8.
    while (!m_queue.empty()) {
        Chunk& c = m_queue.front();
        double at = c.pts + c.used / bytesPerSecond;
        double end = c.pts + c.data.size() / bytesPerSecond;
        if (end < target - kOutOfStep) {
            m_queuedBytes -= c.data.size() - c.used;
            m_queue.pop_front();
        } else if (at < target - kOutOfStep) {
            // Rounded down to whole frames, or left and right would change places. The cap can use
            // a chunk up entirely; its position is then its end, which is not too late, so the
            // loop stops and the copy below pops it.
            std::size_t skip = static_cast<std::size_t>((target - at) * bytesPerSecond) / frameBytes * frameBytes;
            skip = std::min(skip, c.data.size() - c.used);
            c.used += skip;
            m_queuedBytes -= skip;
        } else {
            break;
        }
    }
    if (m_queue.empty() || m_queue.front().pts > target + kOutOfStep) {
        m_heardValid = false;  // ahead of the picture: silence until it gets there
        return;
    }
    const Chunk& first = m_queue.front();
    // What is written now is heard after the buffer that the device is playing.
    m_heardPts = first.pts + first.used / bytesPerSecond - bufferSeconds;
    m_heardAt = timesource::now();
    m_heardValid = true;
    // Full volume, 65535, leaves samples unchanged. The clamp in setVolume() also keeps the
    // product within an int: -32768 * 65535 just fits.
    const int gain = m_volume;
    auto* dst = reinterpret_cast<std::int16_t*>(out);
    // Counts single samples, not frames, so a stereo frame takes two.
    int left = len / 2;
    while (left > 0 && !m_queue.empty()) {
        Chunk& c = m_queue.front();
        std::size_t samples = std::min<std::size_t>(left, (c.data.size() - c.used) / 2);
        const auto* src = reinterpret_cast<const std::int16_t*>(c.data.data() + c.used);
        for (std::size_t i = 0; i < samples; ++i)
            dst[i] = static_cast<std::int16_t>(src[i] * gain / 65535);
        dst += samples;
        left -= static_cast<int>(samples);
        c.used += samples * 2;
        m_queuedBytes -= samples * 2;
        if (c.used >= c.data.size())
            m_queue.pop_front();
    }
}

} // namespace qn
