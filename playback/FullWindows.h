// The full-screen window (template 139): a popup without caption or border, shown over the
// whole screen and modally; the engine plays into it until a double click, Enter, Esc or F
// ends it. It handles none of the engine's messages: an end of file while it is shown goes
// nowhere. The wheel and the middle button zoom into the picture as on the video panel; other
// keys go to the player that opened it.
#pragma once

#include "playback/PictureZoom.h"
#include "playback/VideoSurface.h"

#include <QDialog>

#include <functional>

using BOOL = int;

class CFullWindows : public QDialog {
public:
    // The owner is the window that stays disabled below it while it is shown.
    explicit CFullWindows(QWidget* pParent = nullptr);

    // Initialises the window and runs it until it ends; the result is QDialog's.
    int DoModal();

    // The engine port to play into this window; 0 for none.
    int m_lPort = 0;

    // The surface over the whole window that the engine draws into.
    VideoSurface m_wndVideo{this};

    // The player's keys, run while it lies below; true when the key ran a command.
    std::function<bool(const QKeyEvent&)> m_onKey;

protected:
    virtual BOOL OnInitDialog();
    void OnLButtonDblClk();
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PictureZoom m_zoom;
};
