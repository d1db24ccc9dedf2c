// Decoded pictures to the target's BGRA size with black bars, zoomed or whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/av.h"
#include "zoom.h"

namespace qn {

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
    std::vector<std::uint8_t> m_half;    // halved on the way there
    int m_width = 0;
    int m_height = 0;
    Area m_area;                         // where the picture went in the buffer last time
};

// Pictures as a target of width x height shows them unzoomed, for backward play to hold many:
// compact 4:2:0 copies at the size of their place there, from a pool of buffers of that size
// (so that holding and freeing hundreds costs no allocation each). Owned by one thread; what
// it gives out may be freed on any thread, also after it is gone.
class ShownSize {
public:
    // Null when the picture is not 4:2:0 or not larger than its place.
    av::FramePtr shrink(const AVFrame* f, int width, int height);
    // Bytes one picture takes, of the size last given out (0 before).
    std::size_t pictureBytes() const { return m_bytes; }

private:
    av::BufferPoolPtr m_pool;
    int m_width = 0;
    int m_height = 0;
    std::size_t m_bytes = 0;
    std::vector<std::uint8_t> m_half;  // the picture halved on the way
};

} // namespace qn
