// qnplay export and qnplay case: a channel's footage between two recorder times, from the
// catalogue, joined into one file with the manifest that proves it.
#pragma once

#include "cli.h"

namespace qnplay {

// export DIR_OR_DB CHANNEL[,CHANNEL...] FROM TO OUT [--db FILE] [--force] [--burn-time]: several
// channels go into the folder OUT, one file each, named by channel and times; --force replaces
// existing outputs. --case ID --note TEXT go into the manifest, --key FILE.pem signs it with
// that key, --mask X,Y,W,H (repeatable) adds a working copy OUT.working.EXT with those regions
// covered.
// case DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--case ID] [--note TEXT]: every channel with
// pictures in the range (or those named) exported into OUTDIR, with report.pdf and one signed
// case manifest over all of them.
// summary DIR_OR_DB FROM TO OUTDIR [--channel CH]... [--still-speed N] [--region X,Y,W,H]: a
// signed working copy of each channel, motion at 1x and the still stretches at N x.
void addExportCommands(Commands& commands);

} // namespace qnplay
