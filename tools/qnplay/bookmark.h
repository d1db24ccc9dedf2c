// qnplay bookmark DIR_OR_DB add "YYYY-MM-DD HH:MM:SS[.mmm]" [--channel CH] --note TEXT |
// list | remove ID [--db DB]: a catalogue's bookmarks.
#pragma once

#include "cli.h"

void addBookmarkCommand(qnplay::Commands& commands);
