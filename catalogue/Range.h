// A channel's footage between two moments, as the catalogue holds it: the stretches of its
// files that the engine joins into one export, or searches one after another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "qnevidence.h"

namespace orvane::catalogue {

// The channel's recordings that overlap [fromMs, toMs] (the catalogue's time) as spans: the
// first from `fromMs`, the last to `toMs`, those between whole. Where recordings lie over each
// other, each moment is taken from the longest of them, never from two (one that takes over
// within its stretch starts on its keyframe before the hand-over); a span names the others it
// was chosen over. Each span's recordedMs is the catalogue's time of its `from`.
// Files without a clock are left out.
std::vector<qn::ExportSpan> spansOf(Catalogue& catalogue, const std::string& channel, std::int64_t fromMs,
                                    std::int64_t toMs);

// The export's default file name: the channel and the times it spans,
// "ch01_20240501-090000.000_20240501-090500.000.mkv". Only plain characters of the channel
// (which comes from folder and file names) make the name; two channels never share one.
std::string exportName(const std::string& channel, std::int64_t fromMs, std::int64_t toMs);

} // namespace orvane::catalogue
