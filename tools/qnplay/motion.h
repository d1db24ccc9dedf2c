// `qnplay motion`: the moments something moved in a region of a recording.
#pragma once

#include "cli.h"

namespace qn {

// motion FILE X Y W H [--from T] [--to T] [--min-share P] [--stats]
void addMotionCommand(qnplay::Commands& commands);

} // namespace qn
