// Entry point of the orvane program.
#include "CommandLine.h"
#include "Orvane.h"
#include "platform/QuitSignals.h"
#include "review/ReviewWindow.h"
#include "review/Translations.h"

#include <QApplication>
#include <QFileDialog>

#include <cstdio>

namespace {

int Failed(const QString& error)
{
    std::fprintf(stderr, "orvane: %s\nTry 'orvane --help' for more.\n", error.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before Qt sees it, so that no file name is taken for one of
    // Qt's options and --help needs no display.
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(CommandLineUsage().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("orvane %s\n", ORVANE_VERSION);
        return 0;
    case CommandLine::Action::Fail:
        return Failed(line.error);
    case CommandLine::Action::Play:
        break;
    }
    // Named before the review's catalogue and folder are read from the settings.
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QString error;
    std::optional<ReviewRequest> review = ReviewOf(line, error);
    if (!error.isEmpty())
        return Failed(error);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    installTranslations();
    if (review) {
        // --review alone: the folder reviewed last, or one asked for when there is none.
        if (review->folder.isEmpty())
            review->folder = recentFolders().value(0);
        if (review->folder.isEmpty())
            review->folder =
                QFileDialog::getExistingDirectory(nullptr, QCoreApplication::translate("ReviewWindow", "Review a folder"));
        if (review->folder.isEmpty())
            return 0;
        review->db = reviewCatalogue(review->db);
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
    PlayCommandLineFiles(line.files);
    theApp.InitInstance();
    return 0;
}
