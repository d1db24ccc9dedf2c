// Facts of a raw H.264 stream that playback does not need and a look at part of the file
// gives: the recorder's clock of the picture at a byte (from the vendor picture headers), and
// the media duration (counted where the file is small, else estimated from samples of it).
// It reads through a raw source of its own, so that its pictures, positions and sound times
// are the ones playback sees, and any thread may ask; a mutex orders the askers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/raw_source.h"

namespace qn {

class RawSurvey {
public:
    // The stream of `path` starts at dataStart; vendorSound and fps time its pictures as the
    // raw source and the playback timeline do.
    RawSurvey(const char* path, std::int64_t dataStart, std::int64_t fileSize, bool vendorSound, double fps);

    // Wall-clock milliseconds of the picture that stands at byte `pos` (the last one starting
    // there or before): its keyframe's recorded time plus its media time since that keyframe.
    bool clockAt(std::int64_t pos, std::int64_t& ms);
    // As clockAt, where the keyframe at or before `pos` is known to start at byte `key` with
    // the clock `keyMs`: only the pictures from it to `pos` are read.
    bool clockAfter(std::int64_t key, std::int64_t keyMs, std::int64_t pos, std::int64_t& ms);

    struct Duration {
        double seconds = 0;  // 0 when no picture was found
        bool estimated = false;
    };
    Duration duration();

private:
    struct Picture {
        std::int64_t pos = -1;     // where playback gives it its position
        std::int64_t sound = 0;    // vendor sound samples before it
        long index = 0;            // pictures before it in the block
        std::int64_t ms = -1;      // the recorder's clock from its vendor header; -1: none
    };
    struct Block {
        std::vector<Picture> pictures;
        std::int64_t sound = 0;         // every sound sample of the block
        std::int64_t bytes = 0;
    };
    // The pictures that start in [from, to).
    bool read(std::int64_t from, std::int64_t to, Block& block);
    double secondsBetween(const Picture& a, const Picture& b) const;

    const std::int64_t m_dataStart;
    const std::int64_t m_fileSize;
    const bool m_vendorSound;
    const double m_fps;

    std::mutex m_mutex;  // guards what follows
    ReadGuard m_guard;   // never stops: reading ends with the block
    std::unique_ptr<RawH264Source> m_source;  // null when the file does not open
    std::optional<bool> m_timed;  // whether the start of the stream has timed vendor headers
    std::optional<Duration> m_duration;
};

} // namespace qn
