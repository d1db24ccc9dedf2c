// A recording's part exported as a stream of packets rather than into a file of its own: the
// joining of spans lays each part straight into its one output.
#pragma once

#include <functional>
#include <string>

#include "media/av.h"
#include "qnevidence.h"

namespace qn {

struct PartSink {
    // Before the first packet: the part's streams (a context of the container's format that is
    // never opened; its streams' parameters and time bases are those of the packets) and the
    // media time of its first picture in the recording.
    std::function<bool(const AVFormatContext& streams, double start, std::string& error)> begin;
    // A packet of one of those streams, timed in the stream's time base from the part's start.
    std::function<bool(AVPacket* pkt, std::string& error)> write;
};

struct PartRequest {
    const char* in = nullptr;
    const char* container = "mkv";  // "mkv" or "mp4": what the streams must fit in
    double from = 0, to = -1;
    // A raw stream whose pictures come reordered is timed by a decoding pass first.
    bool displayOrder = false;
};

// What a failed write of `what` says, in words: first of all that the disk is full, when it is.
std::string writeFailure(int err, const std::string& what);

// Exports the part as exportRecording does, into `sink`. False with `error`; `reordered` is
// set when the stream turned out to need `displayOrder` (packets may have gone out by then).
bool exportPart(const PartRequest& request, const ExportOptions& options, PartSink& sink, bool& reordered,
                std::string& error);

} // namespace qn
