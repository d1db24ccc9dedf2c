// V in the player: the review window over the recorder's export that the playing file belongs
// to, at the moment the player shows, that file's channel chosen.
#include "OrvaneDlg.h"

#include "catalogue/Catalogue.h"
#include "playback/EngineApi.h"
#include "review/ChannelGrid.h"
#include "review/ReviewWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

void COrvaneDlg::OnOpenReview()
{
    if (!m_szFile[0])
        return;
    const QString file = QFile::decodeName(m_szFile);
    const int lPort = g_PlayGlobals.lPort;
    std::int64_t ms = 0;
    const bool timed = lPort != 0 && g_Engine.RecordedTime(lPort, g_Engine.GetPlayPos(lPort), ms);
    if (lPort != 0 && !m_bPause)
        OnPlayPause();
    try {
        const QString folder = exportFolderOf(file);
        // One review window: V again brings it forward, over the playing file's export.
        if (!m_pReview) {
            // A window of the player's own, so that the player's modal run lets it take input.
            m_pReview = new ReviewWindow(folder, {}, this);
        } else if (m_pReview->folder() != folder) {
            m_pReview->openFolder(folder);
        }
        ReviewWindow* review = m_pReview;
        const QString channel = QString::fromStdString(orvane::catalogue::channelOf(file.toStdString()));
        const auto showMoment = [review, ms, channel] {
            review->goTo(ms);
            review->grid()->choose(review->grid()->viewOf(channel));
        };
        review->onIndexed = nullptr;
        if (timed && review->indexing())
            review->onIndexed = showMoment;
        else if (timed)
            showMoment();
        review->show();
        review->raise();
        review->activateWindow();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QCoreApplication::translate("ReviewWindow", "Review"),
                             QCoreApplication::translate("ReviewWindow", "The footage catalogue does not open: %1")
                                 .arg(QString::fromUtf8(e.what())));
    }
}
