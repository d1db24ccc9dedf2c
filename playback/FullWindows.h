// The full-screen window (template 139): a popup without caption or border, shown over the
// whole screen and modally; the engine plays into it until a double click, Enter, Esc or F
// ends it. Its surface passes the engine's end of file on to the main window, as the video
// panel does, so that the play list goes on there too. The wheel and the middle button zoom
// into the picture as on the video panel; other keys go to the player that opened it. Moving
// the mouse shows a short overlay of what plays, gone 2 s after the last move.
#pragma once

#include "playback/PictureZoom.h"
#include "playback/StaticView.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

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
    // A paused file stays paused here: the picture moves over, playback does not start.
    bool m_bPaused = false;

    // The surface over the whole window that the engine draws into.
    CStaticView m_wndVideo{this};

    // The player's keys, run while it lies below; true when the key ran a command.
    std::function<bool(const QKeyEvent&)> m_onKey;
    // The overlay's lines: what plays, where, at what speed and zoom.
    std::function<QString()> m_overlayText;
    QLabel m_overlay{this};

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
    void ShowOverlay();

    PictureZoom m_zoom;
    QTimer m_overlayTimer;      // hides the overlay
    QElapsedTimer m_sinceText;  // the overlay's text is asked for a few times a second at most
};
