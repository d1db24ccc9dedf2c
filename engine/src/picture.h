// Picture conversions: to the target's BGRA size with black bars, to 4:2:0 planes for checks,
// and snapshots as 24-bit BMP files.
#pragma once

#include <string>
#include <vector>

#include "av.h"
#include "qnengine.h"
#include "zoom.h"

namespace qn {

// Width over height of the picture as shown (its sample aspect ratio applied).
double displayAspect(const AVFrame* f);

// Scales decoded pictures into a BGRA buffer of the target's size, keeping the display
// aspect ratio; the bars are black. Zoomed, only the part of the picture that shows is
// scaled, from the picture's own pixels. Owned by one thread.
class Scaler {
public:
    // Null when the picture cannot be converted.
    const std::uint8_t* scale(const AVFrame* f, int width, int height, int& stride, const ZoomView& view = {});

private:
    struct Area {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Area&) const = default;
    };
    // The part of the picture (in its pixels) to scale and where it goes in the target; false
    // when the zoomed picture cannot be cut there.
    bool zoomedArea(const AVFrame* f, int width, int height, const ZoomView& view, Area& source, Area& target) const;
    // A 4:2:0 picture scaled to w x h into m_scaled's rows of `stride` bytes.
    bool yuv420ToBgra(const AVFrame* f, int w, int h, int stride);

    av::SwsPtr m_sws;
    av::FramePtr m_cut;                  // the zoomed picture's visible part, sharing its pixels
    std::vector<std::uint8_t> m_buf;     // the target's picture, bars included
    std::vector<std::uint8_t> m_scaled;  // the picture area, scaled
    std::vector<std::uint8_t> m_small;   // a shrunk 4:2:0 picture's planes
    int m_width = 0;
    int m_height = 0;
    Area m_area;                         // where the picture went in the buffer last time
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
