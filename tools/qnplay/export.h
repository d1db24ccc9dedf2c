// qnplay export: a channel's footage between two recorder times, from the catalogue, joined
// into one file with the manifest that proves it.
#pragma once

namespace qnplay {

// export DIR_OR_DB CHANNEL FROM TO OUT [--db FILE] [--force]
int exportCommand(int argc, char** argv);

} // namespace qnplay
