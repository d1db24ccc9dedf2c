// Entry point of the orvane program.
#include "CommandLine.h"
#include "Orvane.h"
#include "platform/QuitSignals.h"
#include "review/ReviewWindow.h"
#include "review/Translations.h"

#include <QApplication>
#include <QFileDialog>

#include <cstdio>
#include <vector>

namespace {

int Failed(const QString& error)
{
    std::fprintf(stderr, "orvane: %s\nTry 'orvane --help' for more.\n", error.toLocal8Bit().constData());
    return 2;
}

// A folder alone, or a folder with --at TIME or --db DB, is a review; --review with no folder too.
std::optional<ReviewRequest> Review(char* program, const CommandLine& line)
{
    if (line.files.size() > 1 || (line.files.empty() && !line.review))
        return std::nullopt;
    QByteArray review("--review"), folder = line.files.value(0), at = line.at.value_or(QByteArray()), atFlag("--at");
    QByteArray db = line.db.value_or(QByteArray()), dbFlag("--db");
    std::vector<char*> args{program};
    if (line.review)
        args.push_back(review.data());
    if (!line.files.isEmpty())
        args.push_back(folder.data());
    if (line.at)
        args.insert(args.end(), {atFlag.data(), at.data()});
    if (line.db)
        args.insert(args.end(), {dbFlag.data(), db.data()});
    return reviewRequest(static_cast<int>(args.size()), args.data());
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
    // Named before the review request, which reads the settings.
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    std::optional<ReviewRequest> review = Review(argv[0], line);
    if (line.at && !review)
        return Failed(QStringLiteral("--at goes with one folder and a time \"YYYY-MM-DD HH:MM:SS[.mmm]\""));
    if (line.review && !review)
        return Failed(QStringLiteral("--review goes with one folder at most"));
    if (line.db && !review)
        return Failed(QStringLiteral("--db goes with one folder"));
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
