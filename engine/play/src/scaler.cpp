// The target's pictures: libyuv for 4:2:0, swscale for the rest.
#include "scaler.h"

#include "media/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qn {
namespace {

// The size of the picture's place in a width x height target, unzoomed (even, as 4:2:0 wants).
void fittedSize(const AVFrame* f, int width, int height, int& w, int& h)
{
    const ViewRect r = ZoomView::fit(displayAspect(f), static_cast<double>(width) / height);
    // A side that fills the target keeps its exact size, odd or not. The other is rounded, then
    // cut to an even number: a share of 0.75 of 300 rows gives 225, then 224.
    w = r.w >= 1 ? width : std::clamp(static_cast<int>(r.w * width + 0.5) & ~1, 2, width);
    h = r.h >= 1 ? height : std::clamp(static_cast<int>(r.h * height + 0.5) & ~1, 2, height);
}

// A 4:2:0 picture's planes shrunk to w x h, every pixel counted: halved by libyuv's 2:1 box
// while it is at least twice the size (several times cheaper than its box of any ratio), then
// scaled the rest of the way (libyuv filters bilinearly below 2:1); a 1080p picture into the
// panel takes 0.25 ms where one box of 3.4:1 took 0.6 ms.
bool shrink420(const std::uint8_t* const src[3], const int srcStride[3], int sw, int sh, std::uint8_t* const dst[3],
               const int dstStride[3], int w, int h, std::vector<std::uint8_t>& scratch)
{
    const std::uint8_t* from[3] = {src[0], src[1], src[2]};
    int pitch[3] = {srcStride[0], srcStride[1], srcStride[2]};
    // Room for all the halvings is taken at once, since growing the buffer inside the loop below
    // could move the planes that from[] points to. 1920x1080 down to 400x224 needs 960x540 and
    // 480x270, which is 777600 + 194400 = 972000 bytes. Both loops must stop by the same
    // conditions, or the planes run past the end.
    std::size_t room = 0;
    for (int hw = sw / 2, hh = sh / 2; hw >= w && hh >= h && hh >= 2; hw /= 2, hh /= 2)
        room += static_cast<std::size_t>(hw) * hh + 2 * static_cast<std::size_t>((hw + 1) / 2) * ((hh + 1) / 2);
    scratch.resize(room);
    std::uint8_t* next = scratch.data();
    while (sw / 2 >= w && sh / 2 >= h && sh / 2 >= 2) {
        const int hw = sw / 2, hh = sh / 2, cw = (hw + 1) / 2, ch = (hh + 1) / 2;
        std::uint8_t* y = next;
        std::uint8_t* u = y + static_cast<std::size_t>(hw) * hh;
        std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
        next = v + static_cast<std::size_t>(cw) * ch;
        if (libyuv::I420Scale(from[0], pitch[0], from[1], pitch[1], from[2], pitch[2], sw, sh, y, hw, u, cw, v, cw, hw, hh,
                              libyuv::kFilterBox) != 0)
            return false;
        from[0] = y;
        from[1] = u;
        from[2] = v;
        pitch[0] = hw;
        pitch[1] = pitch[2] = cw;
        sw = hw;
        sh = hh;
    }
    // This last pass runs even when the halvings have already reached w x h, because they write
    // only to scratch and dst is filled here. In the example above it takes 480x270 to 400x224.
    return libyuv::I420Scale(from[0], pitch[0], from[1], pitch[1], from[2], pitch[2], sw, sh, dst[0], dstStride[0], dst[1],
                             dstStride[1], dst[2], dstStride[2], w, h, libyuv::kFilterBox) == 0;
}

} // namespace

// Gives null when no smaller picture is made: the format is not 4:2:0, a size is out of range, the
// picture already fits its place, or a copy or scaling step failed. Failing to get the pool or a
// buffer throws instead.
av::FramePtr ShownSize::shrink(const AVFrame* f, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !isYuv420(f->format))
        return nullptr;
    int w, h;
    fittedSize(f, width, height, w, h);
    if (w >= f->width && h >= f->height)
        return nullptr;
    w = std::min(w, f->width);
    h = std::min(h, f->height);
    const int luma = FFALIGN(w, 16), chroma = FFALIGN((w + 1) / 2, 16), ch = (h + 1) / 2;
    // A pool hands out buffers of one size, so it is kept while the size stays and replaced when
    // it changes. Rows are padded to 16 bytes: 400x224 has luma rows of 400 and chroma rows of
    // 208, so a buffer holds 89600 + 2 * 23296 = 136192 bytes.
    if (w != m_width || h != m_height || !m_pool) {
        m_bytes = static_cast<std::size_t>(luma) * h + 2 * static_cast<std::size_t>(chroma) * ch;
        m_pool.reset(av_buffer_pool_init(m_bytes, av_buffer_alloc));
        if (!m_pool)
            throw std::bad_alloc();
        m_width = w;
        m_height = h;
    }
    av::FramePtr out = av::makeFrame();
    // Copies the timestamps and other properties, but not the format, the size or the pixels,
    // which are set below. It has to come before the aspect ratio is set, as it would overwrite
    // that with the source's.
    if (av_frame_copy_props(out.get(), f) < 0)
        return nullptr;
    out->buf[0] = av_buffer_pool_get(m_pool.get());
    if (!out->buf[0])
        throw std::bad_alloc();
    out->format = f->format;
    out->width = w;
    out->height = h;
    out->sample_aspect_ratio = {1, 1};  // its shape is the one it is shown in
    out->data[0] = out->buf[0]->data;
    out->data[1] = out->data[0] + static_cast<std::size_t>(luma) * h;
    out->data[2] = out->data[1] + static_cast<std::size_t>(chroma) * ch;
    out->linesize[0] = luma;
    out->linesize[1] = out->linesize[2] = chroma;
    out->extended_data = out->data;
    if (!shrink420(f->data, f->linesize, f->width, f->height, out->data, out->linesize, w, h, m_half))
        return nullptr;
    return out;
}

// Finds the part of the picture that shows in the target, and where it lands. On false, scale()
// fits the whole picture instead and uses neither area.
bool Scaler::zoomedArea(const AVFrame* f, int width, int height, const ZoomView& view, Area& source, Area& target) const
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    const ViewRect r = view.rect(displayAspect(f), static_cast<double>(width) / height);
    const double rx = r.x * width, ry = r.y * height, rw = r.w * width, rh = r.h * height;
    // The picture's pixels behind the visible part of the target, widened to whole chroma
    // samples, and where exactly they land.
    auto axis = [](double at, double size, int target, int pixels, int align, int& from, int& to, int& place, int& length) {
        // For a picture 1920 wide drawn 800 wide from -201 in a target of 400, with align 2:
        // columns 482.4 to 1442.4 show, widened to 482 and 1444. They land at 0 with a length of
        // 401, one past the target's edge, which scale() cuts off when it copies.
        const double lo = std::max(0.0, at), hi = std::min(static_cast<double>(target), at + size);
        from = std::clamp(static_cast<int>(std::floor((lo - at) * pixels / size)) / align * align, 0, pixels);
        to = std::clamp((static_cast<int>(std::ceil((hi - at) * pixels / size)) + align - 1) / align * align, 0, pixels);
        place = static_cast<int>(std::lround(at + from * size / pixels));
        length = static_cast<int>(std::lround(at + to * size / pixels)) - place;
    };
    int x0, x1, y0, y1;
    // The alignment is the number of pixels one chroma sample covers, 2 each way for 4:2:0. A cut
    // inside a sample would shift the colour against the luma.
    axis(rx, rw, width, f->width, 1 << desc->log2_chroma_w, x0, x1, target.x, target.w);
    axis(ry, rh, height, f->height, 1 << desc->log2_chroma_h, y0, y1, target.y, target.h);
    source = {x0, y0, x1 - x0, y1 - y0};
    return source.w > 0 && source.h > 0 && target.w > 0 && target.h > 0 && target.w <= 4 * 16384 &&
           target.h <= 4 * 16384;
}

// Returns the target's pixels as BGRA rows of `stride` bytes. They lie in m_buf, so they hold only
// until the next call, which overwrites them.
const std::uint8_t* Scaler::scale(const AVFrame* f, int width, int height, int& stride, const ZoomView& view)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    stride = width * 4;
    Area source{0, 0, f->width, f->height};
    Area area;
    const AVFrame* from = f;
    if (view.zoom() > 1 && zoomedArea(f, width, height, view, source, area)) {
        if (!m_cut)
            m_cut = av::makeFrame();
        av_frame_unref(m_cut.get());
        if (av_frame_ref(m_cut.get(), f) < 0)
            return nullptr;
        m_cut->crop_left = static_cast<std::size_t>(source.x);
        m_cut->crop_top = static_cast<std::size_t>(source.y);
        m_cut->crop_right = static_cast<std::size_t>(f->width - source.x - source.w);
        m_cut->crop_bottom = static_cast<std::size_t>(f->height - source.y - source.h);
        // The new reference shares the pixels of f, so cropping only moves its plane pointers and
        // sizes and leaves f as it was. Without the UNALIGNED flag FFmpeg may round the left edge
        // to suit its alignment, and the cut would no longer match the place worked out for it.
        if (av_frame_apply_cropping(m_cut.get(), AV_FRAME_CROP_UNALIGNED) < 0)
            return nullptr;
        from = m_cut.get();
    } else {
        fittedSize(f, width, height, area.w, area.h);
        area.x = (width - area.w) / 2;
        area.y = (height - area.h) / 2;
    }
    // Only the picture's area is written on later calls, so the opaque black around it is laid
    // down again whenever the target's size or that area changes. Otherwise the edges of an
    // earlier picture would stay visible.
    if (width != m_width || height != m_height || !(area == m_area)) {
        m_width = width;
        m_height = height;
        m_area = area;
        m_buf.assign(static_cast<std::size_t>(stride) * height, 0);
        for (std::size_t i = 3; i < m_buf.size(); i += 4)
            m_buf[i] = 0xff;
    }
    // swscale may write whole blocks past the end of a row: scale into a roomy buffer, then
    // copy what falls inside the target.
    const int scaledStride = FFALIGN(area.w * 4, 64) + 64;
    m_scaled.resize(static_cast<std::size_t>(scaledStride) * (area.h + 1));
    if (isYuv420(from->format)) {
        if (!yuv420ToBgra(from, area.w, area.h, scaledStride))
            return nullptr;
    } else {
        // sws_getCachedContext reuses the context it is given or frees it and makes another, so
        // ownership is released to it first. Were it still held, reset() could free it a second
        // time.
        m_sws.reset(sws_getCachedContext(m_sws.release(), from->width, from->height,
                                         static_cast<AVPixelFormat>(from->format), area.w, area.h,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        std::uint8_t* dst[4] = {m_scaled.data()};
        int dstStride[4] = {scaledStride};
        if (!m_sws || sws_scale(m_sws.get(), from->data, from->linesize, 0, from->height, dst, dstStride) <= 0)
            return nullptr;
    }
    // Zoomed, the area can reach past the target's edges. With area.x at -1, copying starts at
    // column 0 of the target and at the second pixel of the scaled row.
    const int x0 = std::max(0, area.x), x1 = std::min(width, area.x + area.w);
    for (int y = std::max(0, area.y); y < std::min(height, area.y + area.h) && x1 > x0; ++y)
        std::memcpy(m_buf.data() + static_cast<std::size_t>(y) * stride + x0 * 4,
                    m_scaled.data() + static_cast<std::size_t>(y - area.y) * scaledStride + (x0 - area.x) * 4,
                    static_cast<std::size_t>(x1 - x0) * 4);
    return m_buf.data();
}

// 4:2:0 pictures, nearly all of them, go by libyuv: shrinking (the grid's views are a fifth
// of a 1080p picture) counts every pixel at a fraction of swscale's bilinear cost.
bool Scaler::yuv420ToBgra(const AVFrame* f, int w, int h, int stride)
{
    std::array<const std::uint8_t*, 3> plane{f->data[0], f->data[1], f->data[2]};
    std::array<int, 3> pitch{f->linesize[0], f->linesize[1], f->linesize[2]};
    if (w != f->width || h != f->height) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        // The shrunk planes lie one after another without padding, so their pitches are just their
        // widths. This buffer must be apart from m_half, which shrink420 reads its last halving
        // from while it writes here.
        m_small.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
        std::uint8_t* y = m_small.data();
        std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
        std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
        std::uint8_t* const dst[3] = {y, u, v};
        const int dstStride[3] = {w, cw, cw};
        if (!shrink420(f->data, f->linesize, f->width, f->height, dst, dstStride, w, h, m_half))
            return false;
        plane = {y, u, v};
        pitch = {w, cw, cw};
    }
    // As swscale reads them: BT.601, limited range unless the format says full (J).
    const auto toBgra = f->format == AV_PIX_FMT_YUVJ420P ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    // What libyuv calls ARGB lies in memory as B, G, R, A, the same order that swscale is asked
    // for as BGRA, so both ways fill m_scaled alike.
    return toBgra(plane[0], pitch[0], plane[1], pitch[1], plane[2], pitch[2], m_scaled.data(), stride, w, h) == 0;
}

} // namespace qn
