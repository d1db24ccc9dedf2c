// A raw stream's picture index (its count, keyframes and clock): the index scan reads every
// picture header of the file in one pass, without decoding, on a thread of its own that
// starts as the file opens, so that opening waits for nothing and the survey's estimate stands
// in only until the index is in; or taken whole from an index offered for the file
// (offerIndex), without reading it. The duration, seeks and the recorder's clock read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qnmedia.h"

namespace qn {

class PictureCount {
public:
    explicit PictureCount(std::string path);
    explicit PictureCount(FileIndex offered);
    ~PictureCount();
    PictureCount(const PictureCount&) = delete;
    PictureCount& operator=(const PictureCount&) = delete;

    // Media seconds from the first picture to the end of the last one, as playback times
    // them; empty until counted, and for good when the scan fails or was stopped.
    std::optional<double> seconds() const;
    // The media time of the keyframe that starts at byte `pos`, once counted.
    std::optional<double> keyframeTime(std::int64_t pos) const;
    // Once counted: the last keyframe at or before media time `seconds` (the first one when
    // none is), and the last one that starts before byte `pos` (the first one when none does).
    std::optional<IndexedKeyframe> keyframeAtTime(double seconds) const;
    std::optional<IndexedKeyframe> keyframeBeforeByte(std::int64_t pos) const;
    // Once counted: the recorder's clock at media time `seconds`, from the keyframe at or
    // before it and the media time since; none for a file without a clock.
    std::optional<std::int64_t> clockAt(double seconds) const;
    bool running() const { return m_running; }
    // Whether the file's bytes are read for the count (no index was offered).
    bool scans() const { return m_scanned; }
    // Ends the scan soon and waits for its thread; any thread, any number of times.
    void stop();

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_running{true};
    bool m_scanned = false;
    // Keeps what the index gives; under m_mutex.
    void take(FileIndex index);

    mutable std::mutex m_mutex;  // guards m_seconds, m_keyframes and m_clock
    std::optional<double> m_seconds;
    std::vector<IndexedKeyframe> m_keyframes;  // in file order, which is media order
    bool m_clock = false;                      // the keyframes carry the recorder's clock
    std::mutex m_joinMutex;      // orders stop()s
    std::thread m_thread;
};

// The index offered for `path`, taken out of the offers, when the file is as it was then.
std::optional<FileIndex> takeOfferedIndex(const std::string& path);

} // namespace qn
