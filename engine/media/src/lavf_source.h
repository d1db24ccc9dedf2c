// Containers and streams that FFmpeg demuxes (MP4/MOV, MPEG-PS/TS, raw H.265 ...).
#pragma once

#include <string>

#include "media/source.h"

namespace qn {

class LavfSource final : public Source {
public:
    // Null when FFmpeg cannot open the file or it has no video stream.
    static std::unique_ptr<LavfSource> open(const std::string& path, const AVInputFormat* format,
                                            std::int64_t fileSize, const ReadGuard& guard);

    bool read(SourcePacket& out) override;
    std::optional<double> seekBefore(std::int64_t key) override;
    std::optional<double> seekTime(double seconds) override;
    void skipToKeyframe() override { m_needKey = true; }
    std::int64_t bytesRead() const override;
    const AVCodecParameters* video() const override;
    AVRational videoTimeBase() const override;
    const AVCodecParameters* audio() const override;
    AVRational audioTimeBase() const override;

private:
    explicit LavfSource(const ReadGuard& guard) : m_guard(guard) {}
    static int interrupted(void* self);
    // After a byte seek: makes the next keyframe the next packet; false when none follows.
    bool keyframeAhead();

    const ReadGuard& m_guard;
    AVFormatContext* m_opening = nullptr;  // the context while avformat_open_input owns it
    std::int64_t m_lastPacketAt = 0;       // bytes read when the last packet came out
    av::FormatPtr m_ctx;
    int m_video = -1;
    int m_audio = -1;
    bool m_needKey = false;
    SourcePacket m_ready;  // the keyframe a byte seek found, delivered by the next read()
};

} // namespace qn
