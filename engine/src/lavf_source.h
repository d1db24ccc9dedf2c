// Containers and streams that FFmpeg demuxes (MP4/MOV, MPEG-PS/TS, raw H.265 ...).
#pragma once

#include <string>

#include "source.h"

namespace qn {

class LavfSource final : public Source {
public:
    // Null when FFmpeg cannot open the file or it has no video stream.
    static std::unique_ptr<LavfSource> open(const std::string& path, const AVInputFormat* format,
                                            std::int64_t fileSize, const std::atomic<bool>* abort);

    bool read(SourcePacket& out) override;
    bool seek(double fraction) override;
    void skipToKeyframe() override { m_needKey = true; }
    const AVCodecParameters* video() const override;
    AVRational videoTimeBase() const override;
    const AVCodecParameters* audio() const override;
    AVRational audioTimeBase() const override;

private:
    LavfSource() = default;

    av::FormatPtr m_ctx;
    int m_video = -1;
    int m_audio = -1;
    bool m_needKey = false;
};

} // namespace qn
