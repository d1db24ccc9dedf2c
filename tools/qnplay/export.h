// qnplay export: a channel's footage between two recorder times, from the catalogue, joined
// into one file with the manifest that proves it.
#pragma once

namespace qnplay {

// export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT [--db FILE] [--burn-time]: several channels
// go into the folder OUT, one file each, named by channel and times; `force` (--force) replaces
// existing outputs.
// --case ID --note TEXT go into the manifest, --key FILE.pem signs it with that key, --mask
// X,Y,W,H (repeatable) adds a working copy OUT.working.EXT with those regions covered.
int exportCommand(int argc, char** argv, bool force);

// case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--case ID] [--note TEXT]: every channel with
// pictures in the range (or those named) exported into OUTDIR, with report.pdf and one signed
// case manifest over all of them.
int caseCommand(int argc, char** argv);

} // namespace qnplay
