// The video panel: pictures from the engine's threads are copied under a lock and painted on
// the UI thread; the end-of-file message is relayed to the main window.
#include "StaticView.h"

#include "platform/Message.h"
#include "platform/Trace.h"
#include "platform/Window.h"
#include "playback/EngineApi.h"
#include "res/resource.h"

#include <QPainter>
#include <cstring>

using namespace orvane::platform;

CStaticView::CStaticView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CStaticView::~CStaticView()
{
    // No engine thread may be inside present() once the panel is gone.
    g_Engine.DetachTarget(this);
}

void CStaticView::present(const std::uint8_t* bgra, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return;
    {
        std::lock_guard lock(m_frameMutex);
        if (m_frame.width() != width || m_frame.height() != height)
            m_frame = QImage(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            std::memcpy(m_frame.scanLine(y), bgra + std::ptrdiff_t(y) * stride,
                        std::size_t(width) * 4);
    }
    ++m_nFrames;
    if (!m_bRepaintQueued.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            m_bRepaintQueued = false;
            update();
        }, Qt::QueuedConnection);
}

void CStaticView::size(int& width, int& height) const
{
    width = m_nWidth.load();
    height = m_nHeight.load();
}

void CStaticView::postMessage(unsigned message)
{
    orvane::platform::postMessage(this, message, 0, 0);
}

QImage CStaticView::Frame() const
{
    std::lock_guard lock(m_frameMutex);
    return m_frame.copy();
}

bool CStaticView::event(QEvent* e)
{
    if (e->type() == static_cast<QEvent::Type>(WM_VIDEOEND)) {
        OnVideoEnd();
        return true;
    }
    return QWidget::event(e);
}

void CStaticView::OnVideoEnd()
{
    orvane::platform::postMessage(mainWindow(), WM_VIDEOEND, 0, 0);
    trace(">>>>>>>>>>>>>>WM_VIDEOEND!!!!!!!!!!!!!!!!!!!!\r\n");
}

void CStaticView::resizeEvent(QResizeEvent*)
{
    m_nWidth = width();
    m_nHeight = height();
}

void CStaticView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    std::lock_guard lock(m_frameMutex);
    if (m_frame.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), m_frame);
}
