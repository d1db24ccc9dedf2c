// The full-screen window.
#include "FullWindows.h"

#include "playback/EngineApi.h"
#include "res/SkinLayout.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

CFullWindows::CFullWindows(QWidget* pParent) : QDialog(pParent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    resize(skin::kFullScreenTemplateWidth, skin::kFullScreenTemplateHeight);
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
    if (m_lPort != 0)
        g_Engine.Play(m_lPort, qn::toWindow(&m_wndVideo));
    return 1;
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
// default button to take it.
void CFullWindows::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CFullWindows::resizeEvent(QResizeEvent*)
{
    m_wndVideo.setGeometry(rect());
}
