// Entry point of the orvane program.
#include "CommandLine.h"
#include "Orvane.h"
#include "platform/QuitSignals.h"
#include "review/ReviewWindow.h"
#include "review/Translations.h"

#include <QApplication>
#include <QFileDialog>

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
    installTranslations();
    // A folder (with --at TIME) opens the review window instead of the player; --review alone,
    // the folder reviewed last, or one asked for when there is none.
    if (std::optional<ReviewRequest> review = reviewRequest(argc, argv)) {
        if (review->folder.isEmpty())
            review->folder =
                QFileDialog::getExistingDirectory(nullptr, QCoreApplication::translate("ReviewWindow", "Review a folder"));
        if (review->folder.isEmpty())
            return 0;
        try {
            ReviewWindow window(review->folder);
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
