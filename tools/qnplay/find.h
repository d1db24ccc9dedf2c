// qnplay find: the moments something moved in a region, over every channel of a catalogue.
#pragma once

#include "cli.h"

// find DIR_OR_DB X Y W H [--channel CH]... [--from T] [--to T] [--min-share P] [--db FILE]:
// one line per moment, CHANNEL<TAB>START<TAB>END, in time order.
void addFindCommand(qnplay::Commands& commands);
