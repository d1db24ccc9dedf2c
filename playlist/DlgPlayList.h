// The play list window (template 140): a skinned popup owned by the player, docked beside it,
// with the list of files, an Add and a Close button, and the drag that reorders the rows or
// plays one on the player.
#pragma once

#include "controls/ButtonEx.h"
#include "playlist/ColoredListCtrl.h"
#include "playlist/PlayListModel.h"

#include <QDialog>
#include <QImage>
#include <QList>

#include <optional>

class QDrag;
class QMimeData;

using BOOL = int;

inline constexpr int ID_PLAYLIST_DELETE = 888; // the context menu's one command
// What a dragged row carries: the index of the entry where the drag began.
inline constexpr const char* kPlayListRowMime = "application/x-orvane-playlist-row";

class CDlgPlayList : public QDialog {
public:
    explicit CDlgPlayList(QWidget* pParent = nullptr);
    ~CDlgPlayList() override;

    // Creates the window from template 140 with pParentWnd as its owner; it starts hidden.
    BOOL Create(unsigned nIDTemplate, QWidget* pParentWnd);

    // The local files a drag carries, in its order, as the system's path bytes.
    static QList<QByteArray> DroppedFiles(const QMimeData* data);

    int AddFile(const char* path) { return m_model.AddFile(path); }
    const char* PlayNext() { return m_model.PlayNext(); }
    // The entry of a file the player plays without a play request (a file dropped on it), and
    // why the file it opened last did not open (empty: it did).
    void SetPlayed(int index) { m_model.SetPlayed(index); }
    void SetPlayingFailure(const QString& reason) { m_model.SetPlayingFailure(reason); }

    // Handlers, by the window's message table.
    virtual void DoDataExchange();
    virtual BOOL OnInitDialog();
    virtual void PreTranslateMessage(QObject* receiver, QEvent* pMsg);
    virtual void OnOK();
    void OnDropFiles(const QList<QByteArray>& files);
    void OnSize(int cx, int cy);
    void OnPaint();
    void OnListDblClk(int nItem);
    void OnListRClick(int nItem);
    void OnListColumnClick(int nColumn);
    // The drag: its start, each move of the cursor (a screen point; true where a drop is
    // taken), and the release over pDropWnd (null: outside the program).
    void OnListBeginDrag(int nItem);
    bool OnMouseMove(const QPoint& ptScreen);
    void OnDragRelease(QWidget* pDropWnd);
    void MoveDraggedItems();
    // The window under a screen point as the drag sees it: the list (its rows and scroll
    // bars), the owner (for anything in the player window), another widget, or null.
    QWidget* WindowFromPoint(const QPoint& ptScreen) const;
    // The frame edges under a point of the window; none: the background that moves it.
    Qt::Edges FrameEdgesAt(const QPoint& point) const;

    // Members, in the order of the window's data.
    QImage m_bmpSkin;
    QDrag* m_pDragImage = nullptr; // set exactly while a drag is under way
    // The entries, the selection and the play requests; requests go to the owner.
    PlayListModel m_model;
    int& m_nCurIndex = m_model.m_nCurIndex;
    char (&m_szPlayPath)[512] = m_model.m_szPlayPath;
    CButtonEx m_btnClose;
    CButtonEx m_btnAdd;
    CColoredListCtrl m_listFiles;
    int m_nMenuItem = 0;
    int m_nDragIndex = 0;
    int m_nDropIndex = -1;
    QWidget* m_pDropWnd = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool FollowDrag(QObject* watched, QEvent* e);
    QPixmap RowImage(int nItem) const;

    BOOL m_bBound = 0;              // the controls are bound: WM_SIZE lays them out
    std::optional<QPoint> m_ptDrop; // where the current drag was dropped in the program
    // Moving or resizing by hand where the platform will not.
    bool m_bManualFrame = false;
    Qt::Edges m_frameEdges;
    QPoint m_ptPress;
    QRect m_rcPress;
};
