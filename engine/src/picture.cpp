// swscale-based conversions and the BMP writer.
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qn {
namespace {

// The J variant has the same plane layout and differs only in its value range, so its pictures
// pass through unconverted.
bool isYuv420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

void put16(std::uint8_t* p, unsigned v)
{
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}

// Writes the lowest byte first whatever the machine's byte order, as BMP fields need: 54 becomes
// 54, 0, 0, 0.
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xff;
}

} // namespace

// The result points into m_buf, so the next call overwrites it. The layout is worked out again
// only when the target size, the source size or the sample aspect ratio changes; a new pixel
// format alone is dealt with by the swscale context below.
const std::uint8_t* Scaler::scale(const AVFrame* f, int width, int height, int& stride)
{
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    stride = width * 4;
    bool geometry = width != m_width || height != m_height || f->width != m_srcWidth ||
                    f->height != m_srcHeight || av_cmp_q(f->sample_aspect_ratio, m_sar) != 0;
    if (geometry) {
        m_width = width;
        m_height = height;
        m_srcWidth = f->width;
        m_srcHeight = f->height;
        m_sar = f->sample_aspect_ratio;
        // Zero bytes with alpha set to 0xff give opaque black. The bars are painted only here:
        // later pictures overwrite just their own area, so a changed layout has to clear the whole
        // buffer.
        m_buf.assign(static_cast<std::size_t>(stride) * height, 0);
        for (std::size_t i = 3; i < m_buf.size(); i += 4)
            m_buf[i] = 0xff;
        // An unknown sample aspect ratio, such as 0/1, counts as square pixels.
        double sar = m_sar.num > 0 && m_sar.den > 0 ? av_q2d(m_sar) : 1.0;
        double dar = sar * f->width / f->height;
        // A picture wider than the target fills its width and gets bars above and below, otherwise
        // it fills the height. For 1920x1080 with square pixels in 800x600, 1.78 * 600 is about
        // 1067, more than 800, so the area is 800x450 with m_y at 75.
        if (dar * height > width) {
            m_w = width;
            m_h = std::clamp(static_cast<int>(width / dar + 0.5) & ~1, 2, height);
        } else {
            m_h = height;
            m_w = std::clamp(static_cast<int>(height * dar + 0.5) & ~1, 2, width);
        }
        m_x = (width - m_w) / 2;
        m_y = (height - m_h) / 2;
    }
    // sws_getCachedContext returns the context it was given or frees it and makes a new one. The
    // pointer must therefore be released first, or reset() would free a context that is gone or
    // still in use.
    m_sws.reset(sws_getCachedContext(m_sws.release(), f->width, f->height,
                                     static_cast<AVPixelFormat>(f->format), m_w, m_h,
                                     AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_sws)
        return nullptr;
    // swscale may write whole blocks past the end of a row: scale into a roomy buffer, then
    // copy the rows between the bars.
    const int scaledStride = FFALIGN(m_w * 4, 64) + 64;
    m_scaled.resize(static_cast<std::size_t>(scaledStride) * (m_h + 1));
    std::uint8_t* dst[4] = {m_scaled.data()};
    int dstStride[4] = {scaledStride};
    if (sws_scale(m_sws.get(), f->data, f->linesize, 0, f->height, dst, dstStride) <= 0)
        return nullptr;
    for (int y = 0; y < m_h; ++y)
        std::memcpy(m_buf.data() + static_cast<std::size_t>(m_y + y) * stride + m_x * 4,
                    m_scaled.data() + static_cast<std::size_t>(y) * scaledStride, static_cast<std::size_t>(m_w) * 4);
    return m_buf.data();
}

const AVFrame* Yuv420Converter::convert(const AVFrame* f)
{
    if (isYuv420(f->format))
        return f;
    // Ownership passes through release() for the same reason as in Scaler::scale. Width and height
    // stay the same; only the pixel format changes.
    m_sws.reset(sws_getCachedContext(m_sws.release(), f->width, f->height,
                                     static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                     AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
    if (!m_sws)
        return nullptr;
    if (!m_out || m_out->width != f->width || m_out->height != f->height) {
        m_out = av::makeFrame();
        m_out->format = AV_PIX_FMT_YUV420P;
        m_out->width = f->width;
        m_out->height = f->height;
        if (av_frame_get_buffer(m_out.get(), 0) < 0)
            return nullptr;
    }
    sws_scale(m_sws.get(), f->data, f->linesize, 0, f->height, m_out->data, m_out->linesize);
    return m_out.get();
}

bool viewPicture(const AVFrame* f, Yuv420Converter& converter, Picture& out)
{
    const AVFrame* yuv = converter.convert(f);
    if (!yuv)
        return false;
    out.width = yuv->width;
    out.height = yuv->height;
    // Rounds up, so that an odd size keeps its last column or row of chroma: a width of 5 has 3
    // chroma samples.
    out.chromaWidth = AV_CEIL_RSHIFT(yuv->width, 1);
    out.chromaHeight = AV_CEIL_RSHIFT(yuv->height, 1);
    for (int i = 0; i < 3; ++i) {
        out.plane[i] = yuv->data[i];
        out.stride[i] = yuv->linesize[i];
    }
    return true;
}

bool writeBmp(const AVFrame* f, const std::string& path)
{
    const int w = f->width, h = f->height;
    av::SwsPtr sws(sws_getContext(w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_BGR24,
                                  SWS_POINT, nullptr,
                                  nullptr, nullptr));
    if (!sws)
        return false;
    // swscale may write whole blocks past the end of a row: convert with room to spare,
    // then copy rows bottom-up into the file's padded layout.
    const int convStride = FFALIGN(w * 3, 64) + 64;
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(convStride) * (h + 1));
    std::uint8_t* dst[4] = {converted.data()};
    int dstStride[4] = {convStride};
    // Anything but h rows means an incomplete picture, and this is found before a file is created.
    if (sws_scale(sws.get(), f->data, f->linesize, 0, h, dst, dstStride) != h)
        return false;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a row of 16. The
    // padding stays zero from the vector's initial fill.
    const int rowBytes = (w * 3 + 3) & ~3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(rowBytes) * (h - 1 - y),
                    converted.data() + static_cast<std::size_t>(convStride) * y, static_cast<std::size_t>(w) * 3);

    // Fields not set below stay zero, which among others marks the pixels as uncompressed. The
    // positive height says that the bottom row comes first, matching the copy above.
    std::uint8_t header[54] = {'B', 'M'};
    put32(header + 2, static_cast<std::uint32_t>(sizeof header + pixels.size()));
    put32(header + 10, sizeof header);
    put32(header + 14, 40);
    put32(header + 18, static_cast<std::uint32_t>(w));
    put32(header + 22, static_cast<std::uint32_t>(h));
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, static_cast<std::uint32_t>(pixels.size()));
    put32(header + 38, 2835);  // 72 dpi
    put32(header + 42, 2835);

    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
              std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    // fclose stands first so that the file is closed even after a failed write. Its result counts
    // too, because buffered data may fail to reach the disk only then; a partial file is removed.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

} // namespace qn
