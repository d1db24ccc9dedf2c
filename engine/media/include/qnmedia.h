// The engine's reading of recordings, for every caller: what opens, every picture as the
// decoding libraries give it, a file's index read without decoding, and the log hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qn {

// File name extensions (lower case, without the dot) of the recordings the engine opens:
// raw H.264/H.265 streams, recorder files, MP4/MOV, Matroska, MPEG program and transport
// streams. The engine opens a file by its content; these name what to offer a user.
const std::vector<std::string>& recordingExtensions();

// The folder of the user's own files (the catalogue, the signing key): $XDG_DATA_HOME/orvane,
// ~/.local/share/orvane when that is not set.
std::string userDataFolder();

// The cores this process may run on (its CPU affinity, as taskset sets it), at least 1.
int usableCores();

// One decoded picture before any scaling: cropped planes of a planar YUV format.
struct Picture {
    int width = 0;
    int height = 0;
    int chromaWidth = 0;
    int chromaHeight = 0;
    const std::uint8_t* plane[3] = {};
    int stride[3] = {};
};

// Decodes every picture of the file through the engine's own demuxing and decoding path, in
// display order, unpaced, converted to 8-bit 4:2:0 when it is not already. Returns the number
// of pictures, or -1 when the file does not open. One decoding thread: where a damaged stream
// needs concealment, frame-threaded decoding gives pictures that depend on the threads'
// timing, one thread gives the same pictures every time.
long long decodePictures(const char* path, const std::function<void(const Picture&)>& onPicture);

// Receives FFmpeg's and SDL's log lines (level 0 error, 1 warning, 2 info); null silences them.
using LogHandler = void (*)(int level, const char* line);
void setLogHandler(LogHandler handler);



// What a catalogue of recordings keeps of one file, read without decoding: raw streams by a
// scan of their bytes (start codes and the recorder's picture headers), containers by their
// demuxer's own index.
struct IndexedKeyframe {
    std::int64_t pos = 0;     // byte offset, the position playback gives the keyframe
    double seconds = 0;       // media time, as durationSeconds and seekTo count it
    std::int64_t ms = 0;      // recorded time (see recordedTime); 0 when the file has no clock
};

enum class ClockKind {
    None,       // no recorded time in the file
    Recorder,   // every keyframe carries the recorder's own clock
    Estimated,  // a container's creation time plus the media time
};

struct FileIndex {
    std::string error;        // why the file could not be indexed; empty when it was
    std::string format;       // as StreamInfo::format
    std::string codec;
    int width = 0;
    int height = 0;
    double fps = 0;           // the rate playback uses (25 when the stream gives none)
    double seconds = 0;       // media duration
    ClockKind clock = ClockKind::None;
    std::int64_t startMs = 0; // recorded time of the first picture, and of the end of the last
    std::int64_t endMs = 0;
    std::vector<IndexedKeyframe> keyframes;
    std::vector<std::int64_t> bytesPerSecond;  // video bytes in each second of media time
};

// Indexes one file; a damaged or unreadable one gives `error` and no pictures.
FileIndex indexFile(const char* path);

} // namespace qn
