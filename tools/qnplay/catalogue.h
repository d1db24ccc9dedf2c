// qnplay index and qnplay at: the footage catalogue on the command line.
#pragma once

// index DIR [--db FILE]: indexes DIR, prints one line per recording.
int indexCommand(int argc, char** argv);
// at DIR_OR_DB "YYYY-MM-DD HH:MM:SS[.mmm]" [--db FILE]: each channel's file and offset then.
int atCommand(int argc, char** argv);
