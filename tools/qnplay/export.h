// qnplay export: a channel's footage between two recorder times, from the catalogue, joined
// into one file with the manifest that proves it.
#pragma once

namespace qnplay {

// export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT [--db FILE] [--burn-time]: several channels
// go into the folder OUT, one file each, named by channel and times; `force` (--force) replaces
// existing outputs.
int exportCommand(int argc, char** argv, bool force);

} // namespace qnplay
