// The full-screen window.
#include "FullWindows.h"

#include "platform/Clock.h"
#include "playback/EngineApi.h"
#include "res/SkinLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

namespace {

constexpr int kOverlayMs = 2000;     // the overlay stays this long after the last move
constexpr int kOverlayTextMs = 250;  // its text is renewed at most this often

} // namespace

CFullWindows::CFullWindows(QWidget* pParent) : QDialog(pParent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(skin::kFullScreenTemplateWidth, skin::kFullScreenTemplateHeight);
    // Moves without a button reach the window through its surface.
    setMouseTracking(true);
    m_wndVideo.setMouseTracking(true);
    m_overlay.setStyleSheet(QStringLiteral(
        "QLabel { color: white; background: rgba(0, 0, 0, 160); padding: 8px; font-size: 14pt; }"));
    m_overlay.hide();
    m_overlayTimer.setSingleShot(true);
    connect(&m_overlayTimer, &QTimer::timeout, &m_overlay, &QWidget::hide);
}

int CFullWindows::DoModal()
{
    OnInitDialog();
    return exec();
}

BOOL CFullWindows::OnInitDialog()
{
    // The whole screen also where no window manager maximises a window.
    QScreen* on = parentWidget() && parentWidget()->screen() ? parentWidget()->screen()
                                                             : QGuiApplication::primaryScreen();
    setGeometry(on->geometry());
    setWindowState(Qt::WindowFullScreen);
    show();
    // The keyboard too, so that Enter and Esc reach it.
    raise();
    activateWindow();
    if (m_lPort != 0) {
        g_Engine.Play(m_lPort, qn::toWindow(&m_wndVideo));
        if (m_bPaused)
            g_Engine.Pause(m_lPort);
    }
    return 1;
}

void CFullWindows::ShowOverlay()
{
    if (!m_overlayText)
        return;
    if (!m_overlay.isVisible() || !m_sinceText.isValid() || m_sinceText.elapsed() >= kOverlayTextMs) {
        m_overlay.setText(m_overlayText());
        m_overlay.adjustSize();
        m_overlay.move(24, 24);
        m_sinceText.start();
    }
    m_overlay.show();
    m_overlay.raise();
    m_overlayTimer.start(orvane::platform::scaledMs(kOverlayMs));
}

void CFullWindows::OnLButtonDblClk()
{
    reject();
}

void CFullWindows::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk();
}

// Esc cancels through QDialog; Enter ends the window as the dialog's OK does, there being no
// default button to take it; F, which opened it from the player, closes it again.
void CFullWindows::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (e->key() == Qt::Key_F && plain) {
        if (!e->isAutoRepeat())
            reject();
        return;
    }
    if (m_onKey && m_onKey(*e))
        return;
    QDialog::keyPressEvent(e);
}

void CFullWindows::resizeEvent(QResizeEvent*)
{
    m_wndVideo.setGeometry(rect());
}

// The surface passes its mouse input on: its pixels are the window's.
void CFullWindows::wheelEvent(QWheelEvent* e)
{
    m_zoom.Wheel(m_lPort, size(), e->position().toPoint(), e->angleDelta().y());
}

void CFullWindows::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::MiddleButton)
        m_zoom.PanStart(m_lPort, size(), e->position().toPoint());
}

void CFullWindows::mouseMoveEvent(QMouseEvent* e)
{
    ShowOverlay();
    if (e->buttons() & Qt::MiddleButton)
        m_zoom.PanDrag(m_lPort, size(), e->position().toPoint());
}

void CFullWindows::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::MiddleButton)
        m_zoom.PanEnd();
}
