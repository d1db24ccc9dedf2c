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
        // A window of the player's own, so that the player's modal run lets it take input.
        auto* review = new ReviewWindow(exportFolderOf(file), {}, this);
        const QString channel = QString::fromStdString(orvane::catalogue::channelOf(file.toStdString()));
        if (timed)
            review->onIndexed = [review, ms, channel] {
                review->goTo(ms);
                review->grid()->choose(review->grid()->viewOf(channel));
            };
        review->show();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, QCoreApplication::translate("ReviewWindow", "Review"),
                             QCoreApplication::translate("ReviewWindow", "The footage catalogue does not open: %1")
                                 .arg(QString::fromUtf8(e.what())));
    }
}
