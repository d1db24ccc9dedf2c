// Picture conversions: to 4:2:0 planes for checks, and snapshots as 24-bit BMP files.
#pragma once

#include <string>
#include <vector>

#include "media/av.h"
#include "qnmedia.h"

namespace qn {

// 8-bit 4:2:0, limited or full range: the format nearly every recording decodes to.
bool isYuv420(int format);

// Width over height of the picture as shown (its sample aspect ratio applied).
double displayAspect(const AVFrame* f);

// Converts pictures to 8-bit 4:2:0 when they are in another format. Owned by one thread.
class Yuv420Converter {
public:
    // The picture itself when it is 4:2:0 already, else a converted copy valid until the
    // next call; null when it cannot be converted.
    const AVFrame* convert(const AVFrame* f);

private:
    av::SwsPtr m_sws;
    av::FramePtr m_out;
};

// The picture's planes as the interface gives them, through `converter` when it is not 4:2:0
// already; valid while the picture and the converter are. False when it cannot be converted.
bool viewPicture(const AVFrame* f, Yuv420Converter& converter, Picture& out);

// Writes the picture at its own size as a 24-bit bottom-up BMP with a 40-byte info header.
bool writeBmp(const AVFrame* f, const std::string& path);

} // namespace qn
