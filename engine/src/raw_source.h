// Raw H.264 Annex-B streams read by the engine: pictures split at their first slice, vendor
// headers (units with the forbidden bit) skipped, positions in bytes, no scan of the file.
#pragma once

#include <vector>

#include "source.h"

namespace qn {

class RawH264Source final : public Source {
public:
    // Takes ownership of fd; the stream starts at dataStart. With vendorSound, the G.711
    // units between the pictures are delivered as sound, and they give the pictures their
    // time (such recorders write real time there, whatever rate the stream claims).
    RawH264Source(int fd, std::int64_t fileSize, std::int64_t dataStart, bool vendorSound,
                  const std::atomic<bool>* abort);
    ~RawH264Source() override;

    bool read(SourcePacket& out) override;
    bool seek(double fraction) override;
    void skipToKeyframe() override;
    const AVCodecParameters* video() const override { return m_par; }
    AVRational videoTimeBase() const override { return {1, kSoundRate}; }
    const AVCodecParameters* audio() const override { return m_soundPar; }
    AVRational audioTimeBase() const override { return {1, kSoundRate}; }

private:
    struct Nal {
        const std::uint8_t* data;
        std::size_t size;
        std::int64_t pos;
    };
    bool nextNal(Nal& nal);
    bool fill();
    void restartAt(std::int64_t pos);
    void append(const Nal& nal, int type, bool key);
    bool emit(SourcePacket& out);
    void resetPicture();

    static constexpr int kSoundRate = 8000;

    int m_fd;
    const std::atomic<bool>* m_abort;
    AVCodecParameters* m_par;
    AVCodecParameters* m_soundPar = nullptr;  // vendor G.711 sound, when the file has it
    std::int64_t m_soundSamples = 0;          // sound read so far: the time of what follows

    // Read window over the file: m_buf holds the bytes from file offset m_bufPos.
    std::vector<std::uint8_t> m_buf;
    std::int64_t m_bufPos = 0;
    std::size_t m_cursor = 0;  // where the search for the next unit starts
    bool m_fileEnd = false;

    // The picture being assembled.
    std::vector<std::uint8_t> m_picture;
    std::int64_t m_picturePos = 0;
    std::int64_t m_picturePts = 0;
    bool m_pictureHasSlice = false;
    bool m_pictureKey = false;
    bool m_pictureHasSps = false;

    // Parameter sets seen so far, sent again in front of the keyframe after a jump.
    std::vector<std::vector<std::uint8_t>> m_paramSets;
    bool m_resendParams = false;

    bool m_needKey = false;
    std::int64_t m_keySearchFrom = 0;
    SourcePacket m_ready;  // keyframe found by seek(), delivered by the next read()
};

} // namespace qn
