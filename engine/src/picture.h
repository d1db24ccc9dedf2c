// Picture conversions: to the target's BGRA size with black bars, to 4:2:0 planes for checks,
// and snapshots as 24-bit BMP files.
#pragma once

#include <string>
#include <vector>

#include "av.h"
#include "qnengine.h"

namespace qn {

// Scales decoded pictures into a BGRA buffer of the target's size, keeping the display
// aspect ratio; the bars are black. Owned by one thread.
class Scaler {
public:
    // Null when the picture cannot be converted.
    const std::uint8_t* scale(const AVFrame* f, int width, int height, int& stride);

private:
    av::SwsPtr m_sws;
    std::vector<std::uint8_t> m_buf;     // the target's picture, bars included
    std::vector<std::uint8_t> m_scaled;  // the picture area as swscale wrote it
    int m_width = 0;
    int m_height = 0;
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    AVRational m_sar{0, 1};
    int m_x = 0, m_y = 0, m_w = 0, m_h = 0;  // picture area inside the buffer
};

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
