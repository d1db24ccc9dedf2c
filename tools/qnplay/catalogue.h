// qnplay index, at, worker and status: the footage catalogue on the command line. DB is a
// database file or a postgresql:// URI.
#pragma once

#include <memory>
#include <string>

#include "catalogue/Catalogue.h"

// Indexes the folder (no motion) and limits the catalogue's queries to it; on a terminal, a
// progress line on stderr.
void indexFolder(orvane::catalogue::Catalogue& catalogue, const std::string& folder);
// The catalogue a command names: a folder (indexed first, in `db` or the default catalogue),
// a catalogue's file or a server's URI. Null, said on stderr, when it is none of them.
std::unique_ptr<orvane::catalogue::Catalogue> openFolderOrDb(const std::string& where, const std::string& db, bool& folder);

// index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...]: indexes DIR, with --motion
// its motion grids too, and prints one line per recording; with --queue records its files as
// work for `qnplay worker` instead (with --motion: to be analysed too).
int indexCommand(int argc, char** argv);
// at DIR_OR_DB "YYYY-MM-DD HH:MM:SS[.mmm]" [--db DB]: each channel's file and offset then.
int atCommand(int argc, char** argv);
// worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS]
int workerCommand(int argc, char** argv);
// status --db DB: the queue's files pending, being worked, done and failed (with reasons).
int statusCommand(int argc, char** argv);
// zone DIR_OR_DB CHANNEL [ZONE] [--db DB]: the zone of the channel's clock, set when given.
int zoneCommand(int argc, char** argv);
