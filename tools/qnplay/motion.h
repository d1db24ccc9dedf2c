// `qnplay motion`: the moments something moved in a region of a recording.
#pragma once

namespace qn {

// argv: qnplay motion FILE X Y W H [--from T] [--to T] [--min-share P]. The exit status.
int motionCommand(int argc, char** argv);

} // namespace qn
