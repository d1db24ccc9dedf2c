// The engine's drawing surface.
#include "VideoSurface.h"

#include "platform/Message.h"
#include "playback/EngineApi.h"

#include <QPainter>
#include <cstring>

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent)
{
    // Qt no longer clears the background before a paint, so each path through paintEvent has to
    // cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoSurface::~VideoSurface()
{
    // No engine thread may be inside present() once the surface is gone.
    g_Engine.DetachTarget(this);
}

void VideoSurface::present(const std::uint8_t* bgra, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return;
    {
        std::lock_guard lock(m_frameMutex);
        // The buffer is reallocated only when the picture size changes; otherwise the new pixels
        // overwrite the old in place.
        if (m_frame.width() != width || m_frame.height() != height)
            m_frame = QImage(width, height, QImage::Format_RGB32);
        // Row by row, because stride may differ from the four bytes per pixel that are copied.
        for (int y = 0; y < height; ++y)
            std::memcpy(m_frame.scanLine(y), bgra + std::ptrdiff_t(y) * stride,
                        std::size_t(width) * 4);
    }
    ++m_nFrames;
    // Only the call that finds the flag clear queues a repaint; pictures arriving before it runs
    // just replace m_frame.
    if (!m_bRepaintQueued.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            // Cleared before update(), so that a picture arriving from here on queues a repaint of
            // its own.
            m_bRepaintQueued = false;
            update();
        }, Qt::QueuedConnection);
}

void VideoSurface::size(int& width, int& height) const
{
    width = m_nWidth.load();
    height = m_nHeight.load();
}

void VideoSurface::postMessage(unsigned message)
{
    orvane::platform::postMessage(this, message, 0, 0);
}

QImage VideoSurface::Frame() const
{
    std::lock_guard lock(m_frameMutex);
    return m_frame.copy();
}

void VideoSurface::ShowMessage(const QString& text)
{
    if (!text.isEmpty()) {
        // The last file's picture must not stand beside the words about another.
        std::lock_guard lock(m_frameMutex);
        m_frame = QImage();
    }
    m_message = text;
    update();
}

void VideoSurface::setPictureTop(int top)
{
    m_nTop = top;
    // The widget's own size has not changed, so Qt sends no resize event; the size the engine
    // reads is recomputed here.
    resizeEvent(nullptr);
    update();
}

void VideoSurface::resizeEvent(QResizeEvent*)
{
    const QRect area = pictureArea();
    m_nWidth = qRound(area.width() * devicePixelRatioF());
    m_nHeight = qRound(area.height() * devicePixelRatioF());
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_message.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap, m_message);
        return;
    }
    // Held until the picture is drawn, so present() cannot overwrite it halfway.
    std::lock_guard lock(m_frameMutex);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // A picture drawn for another size (the widget was resized since) keeps its shape.
    const QRect area = pictureArea();
    // Device to logical pixels: 1280x720 at ratio 2 becomes 640x360.
    QSizeF shown = QSizeF(m_frame.size()) / devicePixelRatioF();
    if (shown.toSize() != area.size())
        shown.scale(area.size(), Qt::KeepAspectRatio);
    // Centred in the area: 640x360 in 640x480 starts 60 below its top.
    const QRectF target(area.x() + (area.width() - shown.width()) / 2, area.y() + (area.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    if (target != QRectF(rect()))
        painter.fillRect(rect(), Qt::black);
    painter.drawImage(target, m_frame);
}
