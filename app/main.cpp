// Entry point of the orvane program.
#include "CommandLine.h"
#include "Orvane.h"
#include "platform/QuitSignals.h"
#include "review/ReviewWindow.h"

#include <QApplication>

#include <cstdio>
#include <vector>

namespace {

int Failed(const QString& error)
{
    std::fprintf(stderr, "orvane: %s\nTry 'orvane --help' for more.\n", error.toLocal8Bit().constData());
    return 2;
}

// A folder alone, or a folder with --at TIME, is a review.
std::optional<ReviewRequest> Review(char* program, const CommandLine& line)
{
    if (line.files.size() != 1)
        return std::nullopt;
    QByteArray folder = line.files.front();
    QByteArray at = line.at.value_or(QByteArray());
    QByteArray flag("--at");
    std::vector<char*> args{program, folder.data()};
    if (line.at)
        args.insert(args.end(), {flag.data(), at.data()});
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
    const std::optional<ReviewRequest> review = Review(argv[0], line);
    if (line.at && !review)
        return Failed(QStringLiteral("--at goes with one folder and a time \"YYYY-MM-DD HH:MM:SS[.mmm]\""));
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    if (review) {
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
    PlayCommandLineFiles(line.files);
    theApp.InitInstance();
    return 0;
}
