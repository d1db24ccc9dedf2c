// qnplay index, at, worker and status: the footage catalogue on the command line.
#pragma once

#include <string>

// index DIR [--db DB] [--queue [--motion] [--root NAME=PATH]...]: indexes DIR and prints one
// line per recording, or with --queue records its files as work for `qnplay worker`.
int indexCommand(int argc, char** argv);
// at DIR_OR_DB "YYYY-MM-DD HH:MM:SS[.mmm]" [--db DB]: each channel's file and offset then.
int atCommand(int argc, char** argv);
// worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS]
int workerCommand(int argc, char** argv);
// status --db DB: the queue's files pending, being worked, done and failed (with reasons).
int statusCommand(int argc, char** argv);

namespace qnplay {

// The catalogue a command's source names: a folder's (`db`, else the default catalogue), a
// database file, or a URI; empty, with a message on stderr, when it names none of them.
std::string catalogueOf(const std::string& source, const std::string& db, bool& folder);

} // namespace qnplay
