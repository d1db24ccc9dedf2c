// qnplay export: a channel's footage between two recorder times, from the catalogue, joined
// into one file with the manifest that proves it.
#pragma once

namespace qnplay {

// export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT [--db FILE] [--force] [--burn-time]: several channels
// go into the folder OUT, one file each, named by channel and times.
int exportCommand(int argc, char** argv);

} // namespace qnplay
