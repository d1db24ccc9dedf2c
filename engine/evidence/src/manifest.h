// What proves an export: SHA-256 of whole files, the per-picture lines of FFmpeg's framehash
// muxer, and the manifest that holds them beside the export.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qn::manifest {

struct FileDigest {
    std::int64_t size = 0;
    std::string sha256;  // lower-case hex
};

// False when the file cannot be read to its end, or `stop` was set on the way.
bool digestFile(const std::string& path, FileDigest& digest, const std::atomic<bool>* stop = nullptr);

// The lines `ffmpeg -i FILE -map 0:v -c copy -f framehash -hash sha256 -` prints: the
// stream's header lines (without the "#software" line, which names the library's version)
// and one line per picture as stored, its data hashed, not decoded.
struct FrameHashes {
    std::vector<std::string> header;
    std::vector<std::string> pictures;
};
bool frameHashes(const std::string& path, FrameHashes& hashes, std::string& error);

// The recorder's clock as "YYYY-MM-DD HH:MM:SS.mmm" (`millis`) or to the second.
std::string recorderTime(std::int64_t ms, bool millis = true);

// The path of an export's manifest.
inline std::string pathFor(const std::string& out) { return out + ".manifest.json"; }

struct SourceRecord {
    std::string path;  // absolute
    FileDigest digest;
};

struct SpanRecord {
    std::size_t source = 0;  // index into the sources
    double mediaFrom = 0, mediaTo = -1;
    double keyframe = 0;             // media time the span's pictures start at
    std::int64_t recordedFrom = 0;   // recorder ms of mediaFrom
    std::int64_t recordedTo = -1;    // recorder ms of mediaTo; below 0: the span's end
    std::int64_t outputMs = 0;       // where its first picture stands in the export
};

struct Record {
    std::string tool;
    std::string channel;
    std::string file;                // the export's name, beside the manifest
    FileDigest digest;
    bool burnedTime = false;         // the video re-encoded with the recorder's time drawn in
    std::int64_t clockOffsetMs = 0;  // the times are the recorder's clock plus this
    std::int64_t firstPictureMs = 0; // recorder ms of the export's first picture
    std::int64_t recordedFrom = 0, recordedTo = -1;
    std::vector<SourceRecord> sources;
    std::vector<SpanRecord> spans;
    FrameHashes frames;
};

// Writes the manifest as JSON to `path`; false when it cannot.
bool write(const Record& record, const std::string& path);

} // namespace qn::manifest
