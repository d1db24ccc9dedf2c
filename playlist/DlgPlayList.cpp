// The play list window.
#include "DlgPlayList.h"

#include "res/Resources.h"
#include "res/SkinLayout.h"
#include "res/resource.h"

#include <QPainter>

CDlgPlayList::CDlgPlayList(QWidget* pParent) : QDialog(pParent), m_bmpSkin(res::loadBitmap(IDB_PLAYLIST_SKIN))
{
}

BOOL CDlgPlayList::Create(unsigned nIDTemplate, QWidget* pParentWnd)
{
    Q_ASSERT(nIDTemplate == IDD_PLAYLIST);
    // WS_POPUP without a caption, owned by the player: it stays above its owner and has no
    // task bar entry of its own.
    setParent(pParentWnd, Qt::Tool | Qt::FramelessWindowHint);
    m_model.SetMessageTarget(pParentWnd);
    setAcceptDrops(true);
    resize(skin::kPlaylistTemplateWidth, skin::kPlaylistTemplateHeight);
    return OnInitDialog();
}

BOOL CDlgPlayList::OnInitDialog()
{
    return 1;
}

void CDlgPlayList::paintEvent(QPaintEvent*)
{
    if (isMinimized())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), m_bmpSkin);
}
