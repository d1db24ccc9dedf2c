// qnplay index and qnplay at: the footage catalogue on the command line.
#pragma once

// index DIR [--db FILE]: indexes DIR, prints one line per recording.
int indexCommand(int argc, char** argv);
// at DIR_OR_DB "YYYY-MM-DD HH:MM:SS[.mmm]" [--db FILE]: each channel's file and offset then.
int atCommand(int argc, char** argv);
// zone DIR_OR_DB CHANNEL [ZONE] [--db FILE]: the zone of the channel's clock, set when given.
int zoneCommand(int argc, char** argv);
