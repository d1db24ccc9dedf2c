// Conversions to 4:2:0 and the BMP writer.
#include "media/picture.h"

#include "media/output_file.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qn {
namespace {

void put16(std::uint8_t* p, unsigned v)
{
    // Low byte first whatever the host's order, as BMP wants: 24 is stored as 18 00 in hex.
    p[0] = v & 0xff;
    p[1] = (v >> 8) & 0xff;
}

void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xff;
}

} // namespace

// The two formats share one plane layout and differ in value range, so convert() passes either
// through with its samples unchanged.
bool isYuv420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

double displayAspect(const AVFrame* f)
{
    // FFmpeg gives an unknown sample aspect as 0/1, which counts as square here. With 12:11, a
    // 704x576 frame gives 768/576, or 4:3.
    const double sar = f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0 ? av_q2d(f->sample_aspect_ratio) : 1.0;
    return sar * f->width / f->height;
}

// The result is borrowed: f itself when it is already 4:2:0, else the converter's own frame, which
// the next conversion overwrites.
const AVFrame* Yuv420Converter::convert(const AVFrame* f)
{
    if (isYuv420(f->format))
        return f;
    // sws_getCachedContext either returns the old context or frees it and makes another, so
    // ownership is released to it first; keeping it here would free it twice.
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

// Copies no pixels: out points into f or into the converter's frame and is good only as long as
// that one is. On failure out is left as it was.
bool viewPicture(const AVFrame* f, Yuv420Converter& converter, Picture& out)
{
    const AVFrame* yuv = converter.convert(f);
    if (!yuv)
        return false;
    out.width = yuv->width;
    out.height = yuv->height;
    // Odd sizes round up, so the last column and row keep their chroma: 5 luma columns have 3
    // chroma columns.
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
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!desc || w <= 0 || h <= 0)
        return false;
    // A strip of rows at a time (whole chroma rows), so that only the file's layout is held
    // whole: swscale may write whole blocks past the end of a row, so each strip goes into a
    // roomy buffer, then its rows bottom-up into the file's padded layout.
    const int strip = std::max(16, 1 << desc->log2_chroma_h);
    const int convStride = FFALIGN(w * 3, 64) + 64;
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(convStride) * (strip + 1));
    // BMP rows fill a multiple of four bytes: 5 pixels take 15, stored as 16. The zero fill below
    // supplies the padding.
    const int rowBytes = (w * 3 + 3) & ~3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes) * h, 0);
    av::SwsPtr sws;
    for (int y0 = 0; y0 < h; y0 += strip) {
        // The last strip may be shorter: 40 rows go as 16, 16 and 8, and the scaler context is
        // remade just for the 8.
        const int rows = std::min(strip, h - y0);
        sws.reset(sws_getCachedContext(sws.release(), w, rows, static_cast<AVPixelFormat>(f->format), w, rows,
                                       AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
        if (!sws)
            return false;
        const std::uint8_t* src[4] = {};
        for (int i = 0; i < 4 && f->data[i]; ++i) {
            // Plane 1 of a paletted format is a colour table, not rows, so it must not move with
            // the strip. In 4:2:0, row 16 starts at chroma row 8.
            const bool palette = i == 1 && (desc->flags & AV_PIX_FMT_FLAG_PAL);
            const int shift = i == 1 || i == 2 ? desc->log2_chroma_h : 0;
            src[i] = palette ? f->data[i] : f->data[i] + static_cast<std::ptrdiff_t>(y0 >> shift) * f->linesize[i];
        }
        std::uint8_t* dst[4] = {converted.data()};
        int dstStride[4] = {convStride};
        if (sws_scale(sws.get(), src, f->linesize, 0, rows, dst, dstStride) != rows)
            return false;
        // With h = 40, row 16 of the picture lands in file row 23. This order goes with the
        // positive height in the header, which tells readers that the bottom row comes first.
        for (int y = 0; y < rows; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(rowBytes) * (h - 1 - y0 - y),
                        converted.data() + static_cast<std::size_t>(convStride) * y, static_cast<std::size_t>(w) * 3);
    }

    // A 14-byte file header and a 40-byte info header; fields left at zero mean no compression and
    // no palette. A 4x2 picture has 24 pixel bytes and a file size of 78.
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

    OutputFile out;
    std::string error;
    // The chain stops at the first failure, so commit is reached only after both writes succeed.
    // The error text is dropped.
    return out.create(path, {}, error) && out.write(header, sizeof header) &&
           out.write(pixels.data(), pixels.size()) && out.commit(true, error);
}

} // namespace qn
