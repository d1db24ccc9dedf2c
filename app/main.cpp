// Entry point of the orvane program.
#include "CommandLine.h"
#include "Orvane.h"
#include "platform/QuitSignals.h"
#include "review/ReviewWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Every argument is a file to play: Qt sees none of them, so that no file name is taken
    // for one of its options.
    const QList<QByteArray> files = CommandLineFiles(argc, argv);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // A folder (with --at TIME) opens the review window instead of the player.
    if (const std::optional<ReviewRequest> review = reviewRequest(argc, argv)) {
        try {
            ReviewWindow window(review->folder, review->db);
            // The desktop's quit signals close it as its own close button does.
            const orvane::platform::QuitSignals quitSignals(&window, [&window] { window.close(); });
            if (review->at)
                window.onIndexed = [&window, at = *review->at] { window.playFirstAt(at); };
            window.show();
            return QApplication::exec();
        } catch (const std::exception& e) {
            qCritical("orvane: %s", e.what());  // the catalogue does not open
            return 1;
        }
    }
    PlayCommandLineFiles(files);
    theApp.InitInstance();
    return 0;
}
