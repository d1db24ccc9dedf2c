// qnplay index and qnplay at: the footage catalogue on the command line.
#pragma once

#include <memory>
#include <string>

#include "catalogue/Catalogue.h"

// Indexes the folder (no motion) and limits the catalogue's queries to it; on a terminal, a
// progress line on stderr.
void indexFolder(orvane::catalogue::Catalogue& catalogue, const std::string& folder);
// The catalogue a command names: a folder (indexed first, in `db` or the default catalogue)
// or a catalogue's file. Null, said on stderr, when it is neither.
std::unique_ptr<orvane::catalogue::Catalogue> openFolderOrDb(const std::string& where, const std::string& db, bool& folder);

// index DIR [--db FILE] [--motion]: indexes DIR, with --motion its motion grids too; prints
// one line per recording.
int indexCommand(int argc, char** argv);
// at DIR_OR_DB "YYYY-MM-DD HH:MM:SS[.mmm]" [--db FILE]: each channel's file and offset then.
int atCommand(int argc, char** argv);
// zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]: the zone of the channel's clock, set when given.
int zoneCommand(int argc, char** argv);
