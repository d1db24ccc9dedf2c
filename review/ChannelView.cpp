// A grid view's painting and input.
#include "review/ChannelView.h"

#include "playback/EngineApi.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

const QColor kChosenFrame(255, 200, 40);
const QColor kCaptionBack(28, 30, 34);

} // namespace

ChannelView::ChannelView(int port, QWidget* parent) : VideoSurface(parent), m_port(port)
{
    setMinimumSize(160, 90);
    // The name and the time stand above the picture, never over it.
    setPictureTop(fontMetrics().height() + 4);
    // A click takes the keyboard from the "go to" line; the keys go on up to the window.
    setFocusPolicy(Qt::ClickFocus);
    showState();
}

void ChannelView::setChannel(const QString& channel)
{
    m_channel = channel;
    showState();
}

void ChannelView::setTimeText(const QString& text)
{
    if (text == m_time)
        return;
    m_time = text;
    update();
}

void ChannelView::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    showState();
}

void ChannelView::setChosen(bool chosen)
{
    m_chosen = chosen;
    update();
}

// The conditional binds looser than the plus signs, so the channel's name belongs to the "no
// recording" text only; a recording view passes an empty string.
void ChannelView::showState()
{
    if (m_channel.isEmpty())
        ShowMessage(QStringLiteral(" "));  // a view without a channel stays dark
    else
        ShowMessage(m_recording ? QString() : tr("no recording") + QLatin1Char('\n') + m_channel);
}

bool ChannelView::event(QEvent* e)
{
    // The engine's end notice counts as handled even with no callback set, so the base class does
    // not see it.
    if (e->type() == static_cast<QEvent::Type>(QN_WM_VIDEOEND)) {
        if (onVideoEnd)
            onVideoEnd();
        return true;
    }
    return VideoSurface::event(e);
}

// The picture, then the channel's name and the recorder's time in the strip above it.
void ChannelView::paintEvent(QPaintEvent* e)
{
    VideoSurface::paintEvent(e);
    if (m_channel.isEmpty())
        return;
    QPainter p(this);
    const QRect strip(0, 0, width(), pictureArea().top());
    p.fillRect(strip, kCaptionBack);
    p.setPen(Qt::white);
    p.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter, m_channel);
    if (!m_time.isEmpty())
        p.drawText(strip.adjusted(6, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, m_time);
    if (m_chosen) {
        p.setPen(QPen(kChosenFrame, 3));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

// A paused picture is drawn again at the new size: a zoom by 1 changes nothing else.
void ChannelView::resizeEvent(QResizeEvent* e)
{
    VideoSurface::resizeEvent(e);
    g_Engine.ZoomAt(m_port, 0.5, 0.5, 1.0);
}

void ChannelView::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton && onChosen)
        onChosen();
    else if (e->button() == Qt::MiddleButton)
        m_zoom.PanStart(m_port, pictureArea().size(), at - pictureArea().topLeft());
}

void ChannelView::mouseMoveEvent(QMouseEvent* e)
{
    if (e->buttons() & Qt::MiddleButton)
        m_zoom.PanDrag(m_port, pictureArea().size(), e->position().toPoint() - pictureArea().topLeft());
}

void ChannelView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::MiddleButton)
        m_zoom.PanEnd();
}

void ChannelView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && onDoubleClick)
        onDoubleClick();
}

void ChannelView::wheelEvent(QWheelEvent* e)
{
    m_zoom.Wheel(m_port, pictureArea().size(), e->position().toPoint() - pictureArea().topLeft(), e->angleDelta().y());
    e->accept();
}

void ChannelView::contextMenuEvent(QContextMenuEvent* e)
{
    if (m_channel.isEmpty())
        return;
    if (onChosen)
        onChosen();
    QMenu menu(this);
    QAction* offset = menu.addAction(tr("Clock offset of %1...").arg(m_channel));
    QAction* snapshot = menu.addAction(tr("Snapshot"));
    snapshot->setEnabled(m_recording);
    QAction* chosen = menu.exec(e->globalPos());
    // A dismissed menu gives null, which matches neither action.
    if (chosen == offset && onOffsetAsked)
        onOffsetAsked();
    else if (chosen == snapshot && onSnapshotAsked)
        onSnapshotAsked();
}
