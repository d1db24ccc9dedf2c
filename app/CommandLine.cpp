// The command line, and its files handed to the main window like a drop.
#include "CommandLine.h"

#include "Orvane.h"
#include "OrvaneDlg.h"
#include "catalogue/Catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

// Works on the raw bytes. With /home/u/x as the current folder, "../a.mp4" becomes
// "/home/u/a.mp4".
QByteArray Absolute(const QByteArray& arg)
{
    // An absolute path is returned byte for byte: it is neither decoded nor cleaned, so "/a/../b"
    // stays as typed.
    if (arg.startsWith('/'))
        return arg;
    const QString relative = QFile::decodeName(arg);
    return QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(relative)));
}

// Starts from a fresh CommandLine, so files and options gathered before the error are dropped.
CommandLine Fail(const QString& error)
{
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.error = error;
    return line;
}

} // namespace

// One pass from left to right, and the first help, version or error ends it: "--help --bogus"
// gives Help, "--bogus --help" gives Fail.
CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Without this skip an empty argument would be made absolute as the current folder itself.
        if (arg.isEmpty())
            continue;
        // The size test lets a lone "-" through as a file name.
        if (!options || arg.size() < 2 || !arg.startsWith('-')) {
            line.files.append(Absolute(arg));
        } else if (arg == "--") {
            options = false;
        } else if (arg == "-h" || arg == "--help") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else if (arg == "--review") {
            line.review = true;
        } else if (arg == "--at") {
            // Only a missing argument fails here. The next one is taken whatever it looks like, so
            // "--at --review" makes "--review" the time text, which ReviewOf then has to parse.
            if (i + 1 >= argc)
                return Fail(QStringLiteral("--at needs a time: --at \"YYYY-MM-DD HH:MM:SS\""));
            line.at = QByteArray(argv[++i]);
        } else if (arg == "--db") {
            if (i + 1 >= argc)
                return Fail(QStringLiteral("--db needs a catalogue: a file or postgresql://..."));
            line.db = QByteArray(argv[++i]);
        } else {
            return Fail(QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(arg)));
        }
    }
    return line;
}

std::optional<ReviewRequest> ReviewOf(const CommandLine& line, QString& error)
{
    error.clear();
    // One argument, or none with --review. Whether that one argument is a folder is tested below,
    // so a single recording ends with no review and, without options, no error.
    const bool shaped = line.files.size() == 1 || (line.files.isEmpty() && line.review);
    const QString folder = line.files.isEmpty() ? QString() : QFile::decodeName(line.files.front());
    std::int64_t ms = 0;
    // With no --at the parser is not called and ms stays unused.
    const bool timed = !line.at || orvane::catalogue::parseTime(line.at->toStdString(), ms);
    if (shaped && (folder.isEmpty() || QFileInfo(folder).isDir()) && timed) {
        ReviewRequest review;
        review.folder = folder.isEmpty() ? folder : QFileInfo(folder).absoluteFilePath();
        if (line.at)
            review.at = ms;
        review.db = line.db ? QString::fromLocal8Bit(*line.db) : QString();
        return review;
    }
    // Reached with any of the three conditions failing. The options are blamed in a fixed order,
    // so "--review --at TIME a b" gets the --at message though the second folder is at fault. With
    // no option set, the error stays empty and the files play.
    if (line.at)
        error = QStringLiteral("--at goes with one folder and a time \"YYYY-MM-DD HH:MM:SS[.mmm]\"");
    else if (line.review)
        error = QStringLiteral("--review goes with one folder at most");
    else if (line.db)
        error = QStringLiteral("--db goes with one folder");
    return std::nullopt;
}

// This text is separate from ParseCommandLine, so an option added there must be added here too.
QString CommandLineUsage()
{
    return QStringLiteral(
        "Usage: orvane [FILE]...\n"
        "       orvane FOLDER [--at TIME] [--db DB]\n"
        "       orvane --review [FOLDER] [--at TIME] [--db DB]\n"
        "       orvane --help | --version\n"
        "\n"
        "Plays recordings of digital video recorders and cameras (.264, .h264, .h265, .dat,\n"
        ".mp4, .mkv, .mov, .ts, .mpg). The files join the play list in order and the first one\n"
        "plays; among several arguments, a folder stands for the recordings directly inside it.\n"
        "\n"
        "A folder alone opens the review window: its channels as lanes on one time line of the\n"
        "recorders' clock, indexed into the footage catalogue\n"
        "($XDG_DATA_HOME/orvane/catalogue.sqlite).\n"
        "\n"
        "Options:\n"
        "  --at TIME     with a folder: the review window plays from that moment of the\n"
        "                recorders' clock, TIME as \"YYYY-MM-DD HH:MM:SS[.mmm]\"\n"
        "  --review      the review window, on FOLDER or on the folder reviewed last\n"
        "  --db DB       the review window's footage catalogue: a file or a server's URI\n"
        "                (postgresql:///NAME?host=...); the next review opens it too\n"
        "  --            every argument after it is a file, also one that starts with \"-\"\n"
        "  -h, --help    print this help and exit\n"
        "  --version     print the version and exit\n");
}

void PlayCommandLineFiles(const QList<QByteArray>& files)
{
    if (files.isEmpty())
        return;
    // The lambda keeps its own copy of the list, and reads m_pMainWnd only when the timer fires.
    // The call can therefore come before InitInstance sets that pointer; if it is null by then,
    // nothing is played.
    QTimer::singleShot(0, [files] {
        if (auto* dlg = dynamic_cast<COrvaneDlg*>(theApp.m_pMainWnd))
            dlg->OnDropFiles(files);
    });
}
