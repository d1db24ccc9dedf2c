// Where packets come from: a raw H.264 Annex-B stream read by the engine itself, or any
// container FFmpeg demuxes. Both deliver whole pictures and can jump to a keyframe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "media/av.h"

namespace qn {

// pread that goes on after a signal; every read of a recording's bytes by the engine's own
// readers goes through it, so that recordingBytesRead (qnmedia.h) counts them.
ssize_t readAt(int fd, void* buf, std::size_t size, std::int64_t pos);

// No unit (picture, sound packet) is larger than this: a bigger one is damage and dropped.
constexpr std::int64_t kMaxUnitBytes = 16 << 20;

// When reading must stop: the port closes, or, while the file opens, its budget of bytes
// read and of time is spent. The budget is set and lifted by the opening thread before the
// port's threads start; abort() may come from any thread.
class ReadGuard {
public:
    void abort() { m_abort.store(true, std::memory_order_relaxed); }
    bool aborted() const { return m_abort.load(std::memory_order_relaxed); }
    void setBudget(std::int64_t bytes, std::chrono::milliseconds time)
    {
        m_budgetBytes = bytes;
        m_deadline = std::chrono::steady_clock::now() + time;
    }
    void liftBudget()
    {
        m_budgetBytes = INT64_MAX;
        m_deadline = std::chrono::steady_clock::time_point::max();
    }
    bool budgetSpent(std::int64_t bytesRead) const
    {
        return bytesRead > m_budgetBytes || std::chrono::steady_clock::now() > m_deadline;
    }
    bool stop(std::int64_t bytesRead) const { return aborted() || budgetSpent(bytesRead); }

private:
    std::atomic<bool> m_abort{false};
    std::int64_t m_budgetBytes = INT64_MAX;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
};

struct SourcePacket {
    av::PacketPtr pkt;  // pos holds the byte offset in the file
    bool audio = false;
    bool key = false;
    bool bidir = false;  // a B picture
    bool secondField = false;  // the second field of a picture coded as two: not a picture of its own
    std::int64_t recordedMs = -1;  // raw streams: the recorder's clock in the picture's vendor header
};

struct SourceInfo {
    std::string format;
    bool rawTiming = false;      // no timestamps: pictures are numbered at the stream's rate
    bool bytePositions = false;  // positions are byte offsets over the file size
    double startTime = 0;        // seconds
    double duration = -1;        // seconds; below 0 when unknown
    std::int64_t dataStart = 0;  // where the stream starts in the file
    std::int64_t fileSize = 0;
    std::optional<std::int64_t> createdMs;  // the container's creation time, wallclock ms
};

class Source {
public:
    Source() = default;
    virtual ~Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The next packet; false at the end of the data, on an error that ends it, or when the
    // guard says stop.
    virtual bool read(SourcePacket& out) = 0;

    // Moves so that the next video packet is the last keyframe at or before media time
    // `seconds` (the time the playback timeline gives, from the file's start), or the first
    // keyframe when none is. Its media time where the source knows it (a raw stream's pictures
    // are timed from it on), else 0; none when the source cannot seek.
    virtual std::optional<double> seekTime(double seconds) = 0;

    // The picture rate raw streams are timed by where no sound times them.
    virtual void setPictureRate(double) {}

    // Where a raw stream's own table of keyframes does not reach: the media time of the
    // keyframe at a byte, from the reader's thread; none when not known.
    using KeyframeTimes = std::function<std::optional<double>(std::int64_t pos)>;
    virtual void setKeyframeTimes(KeyframeTimes) {}

    // A raw stream's index of keyframes kept elsewhere (the file's picture index, once it is
    // in): the last keyframe at or before a media time, and the last one that starts before a
    // byte, from the reader's thread; none while it is not known. Seeks then go straight to it.
    struct Keyframe {
        std::int64_t pos = 0;
        double seconds = 0;
    };
    struct KeyframeIndex {
        std::function<std::optional<Keyframe>(double seconds)> atTime;
        std::function<std::optional<Keyframe>(std::int64_t pos)> beforeByte;
    };
    virtual void setKeyframeIndex(KeyframeIndex) {}

    // Moves so that the next video packet is the last keyframe before the picture whose key
    // is `key` (see pictureKey), or the stream's first keyframe when there is none before it.
    // Its media time as seekTime gives it.
    virtual std::optional<double> seekBefore(std::int64_t key) = 0;

    // After this, video packets up to the next keyframe are skipped (fast playback resuming
    // full decoding would otherwise decode pictures whose references it never saw).
    virtual void skipToKeyframe() = 0;

    // False when the stream does not say how deeply its pictures are reordered (raw H.264
    // whose SPS does not tell), so that the decoder must find out from the first pictures.
    virtual bool reorderKnown() const { return true; }

    // Bytes read from the file so far.
    virtual std::int64_t bytesRead() const = 0;

    virtual const AVCodecParameters* video() const = 0;
    virtual AVRational videoTimeBase() const = 0;
    virtual const AVCodecParameters* audio() const { return nullptr; }
    virtual AVRational audioTimeBase() const { return {1, 1}; }

    const SourceInfo& info() const { return m_info; }

protected:
    // Reads on from where the source stands up to the first video packet at or past byte
    // `pos`; the byte position of the last keyframe before it, or -1. The byte-position
    // seeks look back with it.
    std::int64_t lastKeyframeBefore(std::int64_t pos);

    SourceInfo m_info;
};

// What tells a decoded picture apart from the others of its file, also after a seek: its
// byte position where positions are bytes, else its media time `pts` in microseconds. None
// when the picture has no byte position.
std::optional<std::int64_t> pictureKey(const SourceInfo& info, const AVFrame* picture, double pts);

// Opens the file as the kind of stream its content shows, whatever its name. Null when it is
// not a regular file or holds nothing playable. The guard, which must outlive the source,
// ends reading early.
std::unique_ptr<Source> openSource(const char* path, const ReadGuard& guard);

} // namespace qn
