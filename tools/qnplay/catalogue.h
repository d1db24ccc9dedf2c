// qnplay index, at, worker, status and zone: the footage catalogue on the command line. DB is a
// database file or a postgresql:// URI.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "cli.h"

// Indexes the folder (no motion) and limits the catalogue's queries to it; on a terminal, a
// progress line on stderr.
void indexFolder(orvane::catalogue::Catalogue& catalogue, const std::string& folder);
// True when `db` is a server's URI or a file that exists; else says there is no such catalogue.
bool catalogueExists(const std::string& db);
// What a command needs of the sites: one (the folder's, the one named with --site, or the
// catalogue's one), as every command that names a channel does; or none in particular.
enum class SiteNeed { One, Any };

// The catalogue a command names: a folder (indexed first, in --db or the default catalogue), a
// catalogue's file or a server's URI; `folder` tells which. Null, said on stderr, when it is none
// of them (only `index` makes a catalogue where there was none), when --site names no site, or
// when the command needs one site and several sites' recordings lie there.
std::unique_ptr<orvane::catalogue::Catalogue> openCatalogue(const qnplay::CatalogueSource& source, bool* folder = nullptr,
                                                            SiteNeed need = SiteNeed::One);

// --root NAME=PATH, each; false when one is not that.
bool readRoots(const std::vector<std::string>& texts, orvane::catalogue::Roots& roots);

// index DIR [--db DB] [--motion] [--queue [--root NAME=PATH]...]: indexes DIR, with --motion
// its motion grids too, and prints one line per recording; with --queue records its files as
// work for `qnplay worker` instead (with --motion: to be analysed too).
// at DIR_OR_DB "YYYY-MM-DD HH:MM:SS[.mmm]" [--db DB]: each channel's file and offset then.
// worker --db DB [--until-empty] [--jobs N] [--root NAME=PATH]... [--lease SECONDS]
// status --db DB: the queue's files pending, being worked, done and failed (with reasons).
// zone DIR_OR_DB CHANNEL [ZONE] [--db DB]: the zone of the channel's clock, set when given.
// site DIR_OR_DB list | rename OLD NEW [--db DB]: the catalogue's sites (name, folder, files,
// channels), and a new name for one.
void addCatalogueCommands(qnplay::Commands& commands);
