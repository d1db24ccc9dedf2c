// The main player window: a frameless 579 x 478 skinned window whose face is skin picture
// 129, with the video panel, the two sliders and the play list window beside it. Its
// handlers carry the names of the window's message table; COrvaneDlg::event in
// OrvaneDlg.cpp is that table for the program's own messages and commands. The members are
// defined by concern: OrvaneDlg.cpp (life), OrvaneDlgFace.cpp (painting and mouse),
// OrvaneDlgPlayback.cpp (playback operations), OrvaneDlgSpeed.cpp (speed steps),
// OrvaneDlgPicture.cpp (snapshots, full screen, zoom), OrvaneDlgVideoEnd.cpp (progress and end
// of file), OrvaneDlgKeys.cpp (keys and frame steps), OrvaneDlgSeekTip.cpp (the seek bar's tip).
#pragma once

#include "app/BmpSize.h"
#include "app/PlayGlobals.h"
#include "app/SkinAreas.h"
#include "controls/SliderCtrlEx.h"
#include "platform/AutoResetEvent.h"
#include "platform/Message.h"
#include "platform/TimerTable.h"
#include "platform/ToolTip.h"
#include "platform/WindowFace.h"
#include "playback/EnginePort.h"
#include "playback/PictureZoom.h"
#include "playback/StaticView.h"
#include "playback/VideoEndWorker.h"
#include "playlist/DlgPlayList.h"
#include "qnplay.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QIcon>
#include <QPointer>
#include <QRect>
#include <memory>
#include <string>

class QKeyEvent;
class ReviewWindow;

inline constexpr int MK_LBUTTON = 0x0001;
// PLAY_TIMER's interval after a seek, by the seek bar or by a key.
inline constexpr int kSeekPollMs = 500;

// The file name of a snapshot taken at `time` (local) with running number nCount:
// "20240105_080907_3.bmp".
std::string SnapshotName(const QDateTime& time, int nCount);

// Seconds as HH:MM:SS, cut to the whole second.
QString ClockText(double seconds);

class COrvaneDlg : public QDialog, public CClientPixelSource {
public:
    explicit COrvaneDlg(QWidget* pParent = nullptr);
    ~COrvaneDlg() override;

    // DoModal: creates the window from template 102, initialises it, and runs it until it
    // ends. Create() alone does the first two steps.
    int DoModal();
    BOOL Create();
    // Destroys the window (the object lives on until its owner deletes it).
    BOOL DestroyWindow();
    BOOL IsWindow() const { return m_bWindow; }

    // RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW) of the whole window.
    void RedrawWindow();
    orvane::platform::WindowFace& Face() { return m_face; }
    const orvane::platform::WindowFace& Face() const { return m_face; }

    // Window life (start-up, size, moves, keys).
    virtual void DoDataExchange();
    virtual BOOL OnInitDialog();
    QImage GetClientPixels(const QRect& rc) const override;
    void OnSize(int cx, int cy);
    void OnMoving(QRect& rcWindow);
    virtual bool PreTranslateMessage(QObject* receiver, QEvent* pMsg);
    // Rectangle of the play list beside a window or client rectangle in screen coordinates.
    static QRect PlayListDockRect(const QRect& rcBeside);

    // Painting and tool tips (OrvaneDlgFace.cpp).
    void OnPaint();

    // Mouse input and area commands (OrvaneDlgFace.cpp).
    void OnLButtonDown(const QPoint& point);
    void OnLButtonUp(const QPoint& point);
    void OnMouseMove(int nFlags);
    void OnLButtonDblClk();
    void OnTogglePlayList();

    // Playback control (OrvaneDlgPlayback.cpp).
    void OnPlayPause();
    // Before a file opens: the catalogue's index of it, where it keeps one, offered to the engine.
    void OfferCataloguedIndex();
    void OnStop();
    void OnQuit();
    // Stops and closes the engine's open file, if any; the port is free afterwards.
    static void CloseEngineFile();
    void OnSound();
    void OnReleasedCaptureVolume();
    void OnReleasedCapturePos();
    // After any seek (the seek bar, the keys, a motion hit): polling at its pace after a seek,
    // m_nSpeed 0 and the tips reset, as the engine is back at normal speed.
    void OnSeekMade();
    void OnHScroll(QSlider* pScrollBar);
    void OnDropFiles(const QList<QByteArray>& files);
    orvane::platform::LResult OnPlaylistPlay(orvane::platform::WParam wParam,
                                             orvane::platform::LParam lParam);
    QN_WINDOW VideoWindow();
    // The surface the picture shows in: the full-screen one while it is up.
    VideoSurface& ShownSurface();
    // Why m_szFile did not open, in plain words in the tool tips' language.
    QString OpenFailureReason() const;
    void SetTimer(unsigned nIDEvent, int nElapse);
    void KillTimer(unsigned nIDEvent);

    // Speed steps (OrvaneDlgSpeed.cpp).
    void OnSlow();
    void OnFast();
    void ResetSpeedTips();

    // Snapshots and full screen (OrvaneDlgPicture.cpp).
    void TakeSnapshot();
    void OnRButtonDown(const QPoint& point);
    void OnFullScreen();

    // Progress polling and end of file (OrvaneDlgVideoEnd.cpp).
    void OnTimer(unsigned nIDEvent);
    void OnVideoEnd();

    // Keys and frame steps (OrvaneDlgKeys.cpp). OnKey: true when the key ran a command.
    bool OnKey(const QKeyEvent& key);
    // V: the review window over the playing file's export (OrvaneDlgReview.cpp).
    void OnOpenReview();
    void OnStepForward();
    void OnStepBack();
    // J: plays backwards from the picture on screen, at normal speed, with no sound.
    void OnPlayBackward();
    // Seeks `seconds` of media time on from the current position (back when negative),
    // within the file.
    void SeekBy(double seconds);

    // The full-screen overlay's lines: the file's name, position / duration, the recorder's
    // time there, the speed and the zoom.
    QString OverlayText() const;

    // The seek bar's tool tip (OrvaneDlgSeekTip.cpp): the time at `fraction` of the open file
    // and its duration, and the recorded time there where the file has it; empty with no file.
    QString SeekTipText(double fraction) const;
    // The fraction of the file the seek bar's thumb stands for when centred at x (slider pixels).
    double SeekFractionAt(int x) const;

    // Zoom into the picture (OrvaneDlgPicture.cpp); points in the video panel's pixels.
    void OnVideoWheel(const QPoint& point, int nDelta);
    void OnVideoMButtonDown(const QPoint& point);
    void OnVideoMButtonDrag(const QPoint& point);
    void OnVideoMButtonUp();

    // Members, in the order of the window's data.
    int m_nSpeed;
    CDlgPlayList m_dlgPlayList;
    CBmpSize* m_pBmpNormal;
    CBmpSize* m_pBmpState;
    CBmpSize* m_pBmpDown;
    int m_bPause;
    std::unique_ptr<orvane::platform::AutoResetEvent> m_hEndEvent =
        std::make_unique<orvane::platform::AutoResetEvent>();
    orvane::platform::ToolTip m_ToolTip;
    QRect m_rcArea;
    int m_iCurAreaIdx;
    char m_szFile[256];
    int m_bSound;
    CStaticView m_wndVideo;
    CSliderCtrlEx m_sliderPos;
    CSliderCtrlEx m_sliderVolume;
    QIcon m_hIcon;

    // Playback (OrvaneDlgPlayback.cpp).
    EnginePort m_playPort; // g_PlayGlobals.lPort while a file is open
    int m_bFileCut = 0; // m_szFile holds the cut start of a longer path: shown, never opened
    orvane::platform::TimerTable m_timers{this, [this](unsigned id) { OnTimer(id); }};
    // One worker per WM_VIDEOEND; they end with the window (DestroyWindow or destruction).
    VideoEndWorkers m_endWorkers{this, *m_hEndEvent, EndOfFileActions()};

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int r) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void DrawAreaLook(CBmpSize* pBmp, int nArea);
    void DrawMutedLook();
    void DrawTitle();
    void RunAreaCommand(int nArea);
    void StartWindowMove();
    void ConnectPlaybackControls();
    void SetCurrentFile(const char* szPath);
    VideoEndActions EndOfFileActions();
    void StepSpeed(int nDirection);
    void SnapShotInto(const QString& folder);
    // After an open: the picture, or on the panel the file's name and why it did not open,
    // its entry marked and the play list going on after a pause.
    void ShowOpenResult();
    void SetSpeedTip(int nArea, int nStep);
    void ReleaseArea(int nArea, bool bRun);
    int MoveSeekBarToPlayPos();
    void StepPicture(bool (*step)(int port));
    bool RelaySeekTip(QObject* receiver, QEvent* e);

    orvane::platform::WindowFace m_face{this};
    BOOL m_bWindow = 0;         // the window exists (created and not yet destroyed)
    bool m_bMoving = false;     // the left button held on the face moves the window
    bool m_bManualMove = false; // moving it by hand where the platform will not
    QPoint m_ptMoveOffset;      // where the last press was, relative to the window's position
    PictureZoom m_zoom;         // the wheel and the middle button on the video panel
    VideoSurface* m_pFullVideo = nullptr; // the full-screen window's surface while it is up
    bool m_bSeekTip = false;    // the tip on screen is the seek bar's, and follows the mouse
    QPointer<ReviewWindow> m_pReview; // the review window V opened, until it is closed
};
