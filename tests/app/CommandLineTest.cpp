// The command line: files made absolute as a drop gives them, the options, and the program
// itself answering --help, --version and an unknown option without any display.
#include "app/CommandLine.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tests the command line at three depths: ParseCommandLine on lists of arguments, ReviewOf on the
// parsed result, and the built program run as a process, judged by its exit code and output. Parse
// puts the program's name in front, so the tables hold just what a user would type. The process
// tests find the program through ORVANE_BUILD_DIR, which must be set in the environment.
struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
    QList<QByteArray> files;  // relative ones against the current folder
    const char* at;           // null: no --at
    const char* error;        // a part of the error
};

// The name is inserted before pointers are taken, since inserting can move the strings. They end
// with this call, so the result must own its texts. No null pointer follows the last entry, so the
// parser has to go by the count.
CommandLine Parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "orvane");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(CommandLine, filesFoldersAndOptions)
{
    const QByteArray cwd = QDir::currentPath().toUtf8();
    using A = CommandLine::Action;
    // What the rows pin down: "./clips/../-platform" is shortened to "-platform" in the current
    // folder, an empty argument gives no file, and a lone "-" is a file name. After "--" even
    // "--help" is a file. --at may stand before or after the folder, and --version wins over a bad
    // option that follows it.
    const Case cases[] = {
        {{}, A::Play, {}, nullptr, ""},
        {{"/rec/a b.264", "./clips/../-platform", "录像.dat", "", "-"}, A::Play,
         {"/rec/a b.264", cwd + "/-platform", cwd + "/录像.dat", cwd + "/-"}, nullptr, ""},
        {{"a.264", "--", "--help", "-x"}, A::Play, {cwd + "/a.264", cwd + "/--help", cwd + "/-x"}, nullptr, ""},
        {{"/rec", "--at", "2024-05-01 09:16:30"}, A::Play, {"/rec"}, "2024-05-01 09:16:30", ""},
        {{"--at", "2024-05-01 09:16:30", "/rec"}, A::Play, {"/rec"}, "2024-05-01 09:16:30", ""},
        {{"a.264", "--help"}, A::Help, {}, nullptr, ""},
        {{"-h"}, A::Help, {}, nullptr, ""},
        {{"--version", "--bogus"}, A::Version, {}, nullptr, ""},
        {{"a.264", "--bogus"}, A::Fail, {}, nullptr, "unknown option '--bogus'"},
        {{"-platform", "xcb"}, A::Fail, {}, nullptr, "unknown option '-platform'"},
        {{"/rec", "--at"}, A::Fail, {}, nullptr, "--at needs a time"},
        {{"/rec", "--db"}, A::Fail, {}, nullptr, "--db needs a catalogue"},
    };
    for (const Case& c : cases) {
        const CommandLine line = Parse(c.args);
        // An empty list has no first argument to name the row by, hence "(none)".
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
        EXPECT_EQ(line.action, c.action);
        // A failing row is judged by its message alone; what else the parser filled in is not
        // looked at. Help and Version rows end after the action in the same way.
        if (c.action == A::Fail) {
            EXPECT_TRUE(line.error.contains(QString::fromUtf8(c.error))) << line.error.toStdString();
            continue;
        }
        if (c.action != A::Play)
            continue;
        EXPECT_EQ(line.files, c.files);
        EXPECT_EQ(line.at.has_value(), c.at != nullptr);
        if (c.at) {
            EXPECT_EQ(*line.at, QByteArray(c.at));
        }
    }
    // --review is accepted without a folder. A bare folder does not set the flag; that it still
    // opens as a review is decided later, by ReviewOf.
    const CommandLine review = Parse({"--review", "--at", "2024-05-01 09:16:30"});
    EXPECT_TRUE(review.review);
    EXPECT_TRUE(review.files.isEmpty());
    EXPECT_FALSE(Parse({"/rec"}).review);
}

TEST(CommandLine, db_namesTheReviewsCatalogue_aUriTakenAsItStands)
{
    // The second name is a relative path and must come back unchanged, unlike the files, which are
    // made absolute.
    for (const char* db : {"postgresql:///team?host=/run/postgresql", "cases/team.sqlite"}) {
        const CommandLine line = Parse({"--db", db, "/rec"});
        EXPECT_EQ(line.action, CommandLine::Action::Play);
        EXPECT_EQ(line.files, QList<QByteArray>{"/rec"});
        // An assertion that stops the test, because the next line dereferences the value.
        ASSERT_TRUE(line.db);
        EXPECT_EQ(*line.db, QByteArray(db));
    }
}

// What the command line asks of the review window, read once: the folder made absolute, the
// time read, the catalogue as given; the shapes that are no review play, or say why not.
TEST(CommandLine, review_isTheFolderTheTimeAndTheCatalogue_orWhyNone)
{
    const std::string dir = QDir::tempPath().toStdString();
    struct Review {
        std::vector<std::string> args;
        bool review;
        std::optional<std::int64_t> at;  // ms of the recorders' clock
        const char* db;
        const char* error;  // a part of it; empty: none
    };
    // The written time is counted as if it were UTC, with no zone applied: 19844 days and 32430
    // seconds after 1970 make 1714554030 s.
    const std::int64_t at = 1714554030000;  // 2024-05-01 09:00:30
    // Three outcomes: a review without an error, no review and no error (the arguments are files
    // to play), and no review with a reason. Two folders alone simply play; adding --review makes
    // them an error. An unreadable time such as "09:00" gets the same message as a misplaced --at.
    const Review cases[] = {
        {{dir}, true, std::nullopt, "", ""},
        {{dir, "--at", "2024-05-01 09:00:30"}, true, at, "", ""},
        {{"--db", "postgresql:///team?host=/run/postgresql", dir}, true, std::nullopt, "postgresql:///team?host=/run/postgresql", ""},
        {{"--review", "--at", "2024-05-01 09:00:30", "--db", "team.sqlite"}, true, at, "team.sqlite", ""},
        {{"/etc/hostname"}, false, std::nullopt, "", ""},  // a file plays
        {{dir, dir}, false, std::nullopt, "", ""},
        {{}, false, std::nullopt, "", ""},
        {{dir, "--at", "09:00"}, false, std::nullopt, "", "--at goes with one folder"},
        {{"/etc/hostname", "--at", "2024-05-01 09:00:30"}, false, std::nullopt, "", "--at goes with one folder"},
        {{"--review", dir, dir}, false, std::nullopt, "", "--review goes with one folder at most"},
        {{"a.264", "--db", "team.sqlite"}, false, std::nullopt, "", "--db goes with one folder"},
    };
    for (const Review& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args)
            shown += arg + " ";
        SCOPED_TRACE(shown);
        QString error;
        const std::optional<ReviewRequest> review = ReviewOf(Parse(c.args), error);
        EXPECT_EQ(review.has_value(), c.review);
        // The emptiness is compared separately because contains("") on the next line is true for
        // any text.
        EXPECT_EQ(error.isEmpty(), *c.error == 0) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
        if (!review)
            continue;
        // The rows put the folder first or last. In the row with --review and no folder it is
        // neither, and the request's folder must be empty.
        EXPECT_EQ(review->folder.toStdString(), c.args[0] == dir || c.args.back() == dir ? dir : "");
        EXPECT_EQ(review->at, c.at);
        EXPECT_EQ(review->db.toStdString(), c.db);
    }
}

// The program: help and version on standard output with exit 0, an unknown option or a
// misplaced --at on standard error with exit 2; no window, and no display to need.
TEST(CommandLine, program_answersWithoutADisplay)
{
    struct Run {
        QStringList args;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Run runs[] = {
        {{"--help"}, 0, "Usage: orvane [FILE]...", ""},
        {{"--help"}, 0, "\nOptions:\n", ""},
        {{"a.264", "-h"}, 0, "--at TIME", ""},
        {{"--version"}, 0, "orvane " ORVANE_TEST_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "orvane: unknown option '--bogus'\nTry 'orvane --help' for more.\n"},
        {{"a.264", "b.264", "--at", "2024-05-01 09:16:30"}, 2, "", "--at goes with one folder"},
        {{"/", "--at", "yesterday"}, 2, "", "--at goes with one folder"},
        {{"a.264", "--db", "postgresql:///team"}, 2, "", "--db goes with one folder"},
        {{"--review", "/", "/tmp"}, 2, "", "--review goes with one folder at most"},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: an inherited platform that needs no display could hide that the
    // program asks for one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const Run& r : runs) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", r.args);
        // False both when the program could not start and when it still runs after 20 seconds, so
        // the checks below see a finished process.
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), r.exitCode);
        const QByteArray out = program.readAllStandardOutput();
        const QByteArray err = program.readAllStandardError();
        EXPECT_TRUE(out.contains(r.out)) << out.toStdString();
        EXPECT_TRUE(err.contains(r.err)) << err.toStdString();
        // An empty expectation means nothing at all on standard output. Standard error is not held
        // to this: an empty err accepts any text.
        if (*r.out == 0) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
    }
}

// --help lists every option the command line takes, each as an entry of its Options, and each
// of them is one the command line takes.
TEST(CommandLine, help_listsEveryOption)
{
    QProcess program;
    program.start(qEnvironmentVariable("ORVANE_BUILD_DIR") + "/bin/orvane", {"--help"});
    ASSERT_TRUE(program.waitForFinished(20000));
    const QString help = QString::fromLocal8Bit(program.readAllStandardOutput());
    const qsizetype options = help.indexOf(QLatin1String("\nOptions:\n"));
    ASSERT_GE(options, 0) << help.toStdString();
    // Cut at the heading, so that an option mentioned in the usage text above does not count as
    // listed.
    const QString list = help.mid(options);
    struct Option {
        const char* entry;  // as the list begins its line
        std::vector<std::string> args;
    } every[] = {
        {"  --at TIME ", {"/rec", "--at", "2024-05-01 09:16:30"}},
        {"  --review ", {"--review"}},
        {"  --db DB ", {"/rec", "--db", "team.sqlite"}},
        {"  -- ", {"--", "a.264"}},
        {"  -h, --help ", {"-h"}},
        {"  -h, --help ", {"--help"}},
        {"  --version ", {"--version"}},
    };
    for (const Option& o : every) {
        // The line break in front ties the entry to the beginning of a line.
        EXPECT_TRUE(list.contains(QLatin1String("\n") + QLatin1String(o.entry))) << o.entry << "\n" << help.toStdString();
        EXPECT_NE(Parse(o.args).action, CommandLine::Action::Fail) << o.entry;
    }
}
