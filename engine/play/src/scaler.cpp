// The target's pictures: libyuv for 4:2:0, swscale for the rest.
#include "scaler.h"

#include "media/picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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
    w = r.w >= 1 ? width : std::clamp(static_cast<int>(r.w * width + 0.5) & ~1, 2, width);
    h = r.h >= 1 ? height : std::clamp(static_cast<int>(r.h * height + 0.5) & ~1, 2, height);
}

} // namespace

av::FramePtr atShownSize(const AVFrame* f, int width, int height)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !isYuv420(f->format))
        return nullptr;
    int w, h;
    fittedSize(f, width, height, w, h);
    if (w >= f->width && h >= f->height)
        return nullptr;
    w = std::min(w, f->width);
    h = std::min(h, f->height);
    av::FramePtr out = av::makeFrame();
    out->format = f->format;
    out->width = w;
    out->height = h;
    if (av_frame_get_buffer(out.get(), 0) < 0 || av_frame_copy_props(out.get(), f) < 0)
        return nullptr;
    out->sample_aspect_ratio = {1, 1};  // its shape is the one it is shown in
    if (libyuv::I420Scale(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2], f->width,
                          f->height, out->data[0], out->linesize[0], out->data[1], out->linesize[1], out->data[2],
                          out->linesize[2], w, h, libyuv::kFilterBox) != 0)
        return nullptr;
    return out;
}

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
        const double lo = std::max(0.0, at), hi = std::min(static_cast<double>(target), at + size);
        from = std::clamp(static_cast<int>(std::floor((lo - at) * pixels / size)) / align * align, 0, pixels);
        to = std::clamp((static_cast<int>(std::ceil((hi - at) * pixels / size)) + align - 1) / align * align, 0, pixels);
        place = static_cast<int>(std::lround(at + from * size / pixels));
        length = static_cast<int>(std::lround(at + to * size / pixels)) - place;
    };
    int x0, x1, y0, y1;
    axis(rx, rw, width, f->width, 1 << desc->log2_chroma_w, x0, x1, target.x, target.w);
    axis(ry, rh, height, f->height, 1 << desc->log2_chroma_h, y0, y1, target.y, target.h);
    source = {x0, y0, x1 - x0, y1 - y0};
    return source.w > 0 && source.h > 0 && target.w > 0 && target.h > 0 && target.w <= 4 * 16384 &&
           target.h <= 4 * 16384;
}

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
        if (av_frame_apply_cropping(m_cut.get(), AV_FRAME_CROP_UNALIGNED) < 0)
            return nullptr;
        from = m_cut.get();
    } else {
        fittedSize(f, width, height, area.w, area.h);
        area.x = (width - area.w) / 2;
        area.y = (height - area.h) / 2;
    }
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
        m_sws.reset(sws_getCachedContext(m_sws.release(), from->width, from->height,
                                         static_cast<AVPixelFormat>(from->format), area.w, area.h,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        std::uint8_t* dst[4] = {m_scaled.data()};
        int dstStride[4] = {scaledStride};
        if (!m_sws || sws_scale(m_sws.get(), from->data, from->linesize, 0, from->height, dst, dstStride) <= 0)
            return nullptr;
    }
    const int x0 = std::max(0, area.x), x1 = std::min(width, area.x + area.w);
    for (int y = std::max(0, area.y); y < std::min(height, area.y + area.h) && x1 > x0; ++y)
        std::memcpy(m_buf.data() + static_cast<std::size_t>(y) * stride + x0 * 4,
                    m_scaled.data() + static_cast<std::size_t>(y - area.y) * scaledStride + (x0 - area.x) * 4,
                    static_cast<std::size_t>(x1 - x0) * 4);
    return m_buf.data();
}

// 4:2:0 pictures, nearly all of them, go by libyuv: a box filter when shrinking averages
// every pixel (the grid's views are a fifth of a 1080p picture) at half swscale's bilinear cost.
bool Scaler::yuv420ToBgra(const AVFrame* f, int w, int h, int stride)
{
    std::array<const std::uint8_t*, 3> plane{f->data[0], f->data[1], f->data[2]};
    std::array<int, 3> pitch{f->linesize[0], f->linesize[1], f->linesize[2]};
    if (w != f->width || h != f->height) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        m_small.resize(static_cast<std::size_t>(w) * h + 2 * static_cast<std::size_t>(cw) * ch);
        std::uint8_t* y = m_small.data();
        std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
        std::uint8_t* v = u + static_cast<std::size_t>(cw) * ch;
        if (libyuv::I420Scale(f->data[0], f->linesize[0], f->data[1], f->linesize[1], f->data[2], f->linesize[2],
                              f->width, f->height, y, w, u, cw, v, cw, w, h, libyuv::kFilterBox) != 0)
            return false;
        plane = {y, u, v};
        pitch = {w, cw, cw};
    }
    // As swscale reads them: BT.601, limited range unless the format says full (J).
    const auto toBgra = f->format == AV_PIX_FMT_YUVJ420P ? libyuv::J420ToARGB : libyuv::I420ToARGB;
    return toBgra(plane[0], pitch[0], plane[1], pitch[1], plane[2], pitch[2], m_scaled.data(), stride, w, h) == 0;
}

} // namespace qn
