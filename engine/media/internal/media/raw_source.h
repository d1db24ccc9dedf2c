// Raw H.264 Annex-B streams: the engine reads the units itself (vendor headers read for their
// time, their G.711 sound delivered, byte positions kept, no scan of the file) and FFmpeg's H.264 parser
// cuts the video units into access units, the way FFmpeg's decoder expects them.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "media/source.h"
#include "media/unique_fd.h"

namespace qn {

class RawH264Source final : public Source {
public:
    // The stream starts at dataStart. With vendorSound, the G.711 units between the pictures
    // are delivered as sound, and they give the pictures their time (such recorders write
    // real time there, whatever rate the stream claims). reorderInSps: its SPS says how
    // deeply pictures are reordered.
    RawH264Source(UniqueFd fd, std::int64_t fileSize, std::int64_t dataStart, bool vendorSound, bool reorderInSps,
                  const ReadGuard& guard);

    bool read(SourcePacket& out) override;
    // Reading goes on from the first unit at or after `pos`, its parser fresh.
    void restartAt(std::int64_t pos);
    // For a scan of the pictures alone: packets carry their facts and size but no bytes, and
    // each block read from the file is handed to `onRead` (its bytes, their size, where).
    using ReadObserver = std::function<void(const std::uint8_t* data, std::size_t size, std::int64_t pos)>;
    void scanOnly(ReadObserver onRead) { m_onRead = std::move(onRead); }
    // Whether reading ended on a read error rather than at the end of the file.
    bool readFailed() const { return m_readFailed; }
    std::optional<double> seekBefore(std::int64_t pos) override;
    std::optional<double> seekTime(double seconds) override;
    void setPictureRate(double fps) override { m_fps = fps; }
    void setKeyframeTimes(KeyframeTimes times) override { m_keyframeTimes = std::move(times); }
    void setKeyframeIndex(KeyframeIndex index) override { m_keyframeIndex = std::move(index); }
    void skipToKeyframe() override;
    bool reorderKnown() const override { return m_reorderInSps; }
    std::int64_t bytesRead() const override { return m_bytesRead; }
    const AVCodecParameters* video() const override { return m_par.get(); }
    AVRational videoTimeBase() const override { return {1, kSoundRate}; }
    const AVCodecParameters* audio() const override { return m_soundPar.get(); }
    AVRational audioTimeBase() const override { return {1, kSoundRate}; }

private:
    struct Nal {
        const std::uint8_t* data;  // from its start code on, inside m_buf
        std::size_t size;         // without the zero bytes that follow it
        std::size_t withZeros;    // up to the next start code, as the parser is given it
        std::int64_t pos;
    };
    // A unit given to the parser, remembered until the access unit it starts in comes out.
    struct Fed {
        std::int64_t offset;  // in the bytes given to the parser
        std::int64_t pos;     // in the file
        std::int64_t soundSamples;
        int type;
        bool intra;
        bool bidir;
        std::int64_t recordedMs;  // from a vendor header just before it; -1 when none
    };
    bool nextNal(Nal& nal);
    bool fill();
    // Makes the first keyframe at or after `pos` the next packet; false when there is none.
    bool keyframeFrom(std::int64_t pos);
    void resetParser();
    bool feed(SourcePacket& out);
    bool finishUnit(const std::uint8_t* data, int size, SourcePacket& out);
    bool vendorSound(const Nal& nal, SourcePacket& out);
    av::PacketPtr scanPacket(SourcePacket& out) const;
    void keepParamSet(const Nal& nal);

    static constexpr int kSoundRate = 8000;

    UniqueFd m_fd;
    const bool m_reorderInSps;
    const ReadGuard& m_guard;
    std::int64_t m_bytesRead = 0;
    av::ParametersPtr m_par;
    av::ParametersPtr m_soundPar;       // vendor G.711 sound, when the file has it
    std::int64_t m_soundSamples = 0;    // sound read so far: the time of what follows

    // Read window over the file: m_buf holds m_bufSize bytes from file offset m_bufPos, then
    // zeroed padding.
    std::vector<std::uint8_t> m_buf;
    std::size_t m_bufSize = 0;
    std::int64_t m_bufPos = 0;
    std::size_t m_cursor = 0;  // where the search for the next unit starts
    bool m_fileEnd = false;
    bool m_stopped = false;    // the guard ended reading
    bool m_readFailed = false;
    ReadObserver m_onRead;     // set: a scan of the pictures alone

    std::int64_t m_headerMs = -1;  // the vendor header read last, for the unit after it
    int m_openField = 0;           // the structure of a field whose pair has not come yet
    av::ParserPtr m_parser;
    av::CodecPtr m_parserCtx;
    const std::uint8_t* m_pending = nullptr;  // the rest of a unit the parser has not taken yet
    std::size_t m_pendingSize = 0;
    bool m_flushed = false;                   // the parser gave out what it held at the end
    std::deque<Fed> m_fed;
    std::int64_t m_fedBytes = 0;
    std::int64_t m_outBytes = 0;

    // Parameter sets seen so far, sent again in front of the keyframe after a jump.
    std::vector<std::vector<std::uint8_t>> m_paramSets;
    bool m_resendParams = false;

    // Keyframes in file order, as far as the file has been scanned from its start for a seek
    // to a time: where each starts and how many pictures and sound samples come before it.
    struct Keyframe {
        std::int64_t pos;
        std::int64_t pictures;
        std::int64_t sound;
    };
    double timeOf(std::int64_t pictures, std::int64_t sound) const;
    // Scans on until the keyframe table covers `seconds` or the file ends.
    void scanTo(double seconds);
    // Makes the keyframe the next packet, its pictures timed from its place in the table.
    std::optional<double> startAt(const Keyframe& key);
    // Makes the keyframe at `pos` the next packet, its pictures timed from `seconds`.
    std::optional<double> startAt(std::int64_t pos, double seconds);
    double m_fps = 25;
    std::vector<Keyframe> m_keys;
    KeyframeTimes m_keyframeTimes;
    KeyframeIndex m_keyframeIndex;
    Keyframe m_scanned{-1, 0, 0};  // where the scan goes on: the next picture, none yet
    double m_scannedTime = -1;      // media time of the last picture scanned
    bool m_scanEnded = false;

    bool m_needKey = false;
    std::int64_t m_keySearchFrom = 0;
    SourcePacket m_ready;  // keyframe found by seek(), delivered by the next read()
};

} // namespace qn
