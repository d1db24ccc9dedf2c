// The program's command line: files and folders to play (`orvane FILE...`, as a desktop "Open
// With" passes them), a folder with `--at TIME` (or `--review`) and `--db DB` for the review
// window, and the usual `--help` and `--version`. It is read once, before any window or display
// is needed; the review window gets what it asks for as a ReviewRequest.
#pragma once

#include "review/ReviewWindow.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct CommandLine {
    enum class Action { Play, Help, Version, Fail };
    Action action = Action::Play;
    // The arguments that are not options, in order; relative paths are made absolute
    // against the current folder, as a drop would give them.
    QList<QByteArray> files;
    std::optional<QByteArray> at;  // the text after --at
    std::optional<QByteArray> db;  // the text after --db: a catalogue file or a server's URI
    bool review = false;           // --review: the review window, on the folder given or the last one
    QString error;                 // Fail: what is wrong, in one line
};

// Every argument that starts with "-" is an option (after "--", none is): -h/--help,
// --version, --at TIME, --review, --db DB; any other option fails.
CommandLine ParseCommandLine(int argc, char** argv);

// The review the command line asks for: a folder alone, or one folder (with --review, one at
// most) with --at TIME and --db DB, the time read. None, with an empty `error`, when the files
// play; none, with `error` saying why, when an option asks for a review the rest does not make.
// Its `db` is the one given: reviewCatalogue() picks the one to open.
std::optional<ReviewRequest> ReviewOf(const CommandLine& line, QString& error);

// What --help prints: every form of the command line and every option.
QString CommandLineUsage();

// Hands the files to the application's main window once its message loop runs.
void PlayCommandLineFiles(const QList<QByteArray>& files);
