// Reads raw H.264 with pread in large blocks and hands out one picture per packet.
#include "raw_source.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "annexb.h"

namespace qn {
namespace {

// Cuts an H.264 byte stream into units at its start codes and gathers them into pictures, each
// handed out as one packet once the unit that opens the next picture arrives. Data flows from
// fill() into m_buf, through nextNal() to append(), and leaves by emit(), with read() driving the
// loop. Sound units mixed into the stream become packets of their own, and their sample count is
// the clock that stamps the pictures. seek() restarts this path elsewhere and finds the keyframe
// ahead of time, so the next read() only hands it over.
constexpr std::size_t kBlock = 1 << 20;
constexpr std::size_t kMaxNal = 16 << 20;          // longer units are damage, skipped
constexpr std::int64_t kKeySearchLimit = 32 << 20; // give up looking for a keyframe after this
constexpr std::size_t kMaxParamSets = 64;
const std::uint8_t kStartCode[4] = {0, 0, 0, 1};

} // namespace

// Takes over the descriptor, which the destructor closes. Pictures get timestamps only when there
// is vendor sound to count, hence rawTiming is its opposite.
RawH264Source::RawH264Source(int fd, std::int64_t fileSize, std::int64_t dataStart, bool vendorSound,
                             const std::atomic<bool>* abort)
    : m_fd(fd), m_abort(abort), m_par(avcodec_parameters_alloc())
{
    if (!m_par)
        throw std::bad_alloc();
    if (vendorSound) {
        m_soundPar = avcodec_parameters_alloc();
        if (!m_soundPar)
            throw std::bad_alloc();
        m_soundPar->codec_type = AVMEDIA_TYPE_AUDIO;
        m_soundPar->codec_id = AV_CODEC_ID_PCM_ALAW;
        m_soundPar->sample_rate = kSoundRate;
        av_channel_layout_default(&m_soundPar->ch_layout, 1);
    }
    m_par->codec_type = AVMEDIA_TYPE_VIDEO;
    m_par->codec_id = AV_CODEC_ID_H264;
    m_info.format = "h264";
    m_info.rawTiming = !vendorSound;
    m_info.bytePositions = true;
    m_info.dataStart = dataStart;
    m_info.fileSize = fileSize;
    restartAt(dataStart);
}

RawH264Source::~RawH264Source()
{
    avcodec_parameters_free(&m_par);
    avcodec_parameters_free(&m_soundPar);
    ::close(m_fd);
}

// Forgets everything buffered, including a packet found ahead by seek(). The sound clock and the
// collected parameter sets stay, since timestamps run on across a jump and resending needs the
// sets.
void RawH264Source::restartAt(std::int64_t pos)
{
    m_buf.clear();
    m_bufPos = pos;
    m_cursor = 0;
    m_fileEnd = false;
    resetPicture();
    m_ready = {};
}

void RawH264Source::resetPicture()
{
    m_picture.clear();
    m_pictureHasSlice = m_pictureKey = m_pictureHasSps = false;
}

// Appends one block behind the bytes still needed. Erasing shifts the buffer, so m_bufPos moves by
// the same amount and m_bufPos + m_cursor stays the same file position. An error counts as the
// end, which holds until restartAt().
bool RawH264Source::fill()
{
    if (m_fileEnd)
        return false;
    // Keep only what is still needed: the unit that starts at the cursor.
    if (m_cursor > 0) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_cursor));
        m_bufPos += static_cast<std::int64_t>(m_cursor);
        m_cursor = 0;
    }
    std::size_t old = m_buf.size();
    m_buf.resize(old + kBlock);
    ssize_t got;
    do
        got = ::pread(m_fd, m_buf.data() + old, kBlock, m_bufPos + static_cast<std::int64_t>(old));
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
        m_buf.resize(old);
        m_fileEnd = true;
        return false;
    }
    m_buf.resize(old + static_cast<std::size_t>(got));
    return true;
}

// The unit returned points into m_buf, so it must be used up before the next call, which may move
// the buffer.
bool RawH264Source::nextNal(Nal& nal)
{
    for (;;) {
        if (m_abort && m_abort->load(std::memory_order_relaxed))
            return false;
        std::size_t start = annexb::findStartCode(m_buf.data(), m_buf.size(), m_cursor);
        if (start >= m_buf.size()) {
            // Keep the last bytes: they may be the beginning of a start code.
            m_cursor = m_buf.size() > 2 ? m_buf.size() - 2 : 0;
            if (!fill())
                return false;
            continue;
        }
        m_cursor = start;
        // The search starts behind the three bytes of this unit's own start code, or it would find
        // that one again.
        std::size_t end = annexb::findStartCode(m_buf.data(), m_buf.size(), start + 3);
        // The unit's end is not in the buffer yet: read more and scan again from its start. Once
        // the file has ended, the last unit simply runs to the end of the buffer.
        if (end >= m_buf.size() && !m_fileEnd) {
            if (m_buf.size() - start > kMaxNal) {
                m_cursor = m_buf.size() - 2;  // an endless unit: damage, skip it
                continue;
            }
            fill();
            continue;
        }
        std::size_t stop = end;
        // A unit never ends in a zero byte, so zeros here are padding or the first byte of a
        // four-byte start code.
        while (stop > start + 3 && m_buf[stop - 1] == 0)
            --stop;
        nal = {m_buf.data() + start + 3, stop - start - 3, m_bufPos + static_cast<std::int64_t>(start)};
        m_cursor = end;
        if (nal.size > 0)
            return true;
    }
}

void RawH264Source::append(const Nal& nal, int type, bool key)
{
    if (m_picture.empty()) {
        m_picturePos = nal.pos;
        m_picturePts = m_soundSamples;
    }
    m_picture.insert(m_picture.end(), kStartCode, kStartCode + 4);
    m_picture.insert(m_picture.end(), nal.data, nal.data + nal.size);
    if (type == annexb::kSps || type == annexb::kPps) {
        m_pictureHasSps = m_pictureHasSps || type == annexb::kSps;
        std::vector<std::uint8_t> set(nal.data, nal.data + nal.size);
        // A repeated set moves to the back. Resent in this order, the newest set with a given id
        // comes last and is the one the decoder keeps.
        auto same = std::find(m_paramSets.begin(), m_paramSets.end(), set);
        if (same != m_paramSets.end())
            m_paramSets.erase(same);
        m_paramSets.push_back(std::move(set));
        if (m_paramSets.size() > kMaxParamSets)
            m_paramSets.erase(m_paramSets.begin());
    }
    if (type == annexb::kSlice || type == annexb::kIdr) {
        // The first slice decides whether the whole picture counts as a keyframe.
        if (!m_pictureHasSlice)
            m_pictureKey = key;
        m_pictureHasSlice = true;
    }
}

// False means the picture was dropped because a keyframe is still awaited.
bool RawH264Source::emit(SourcePacket& out)
{
    if (m_needKey && !m_pictureKey) {
        resetPicture();
        return false;
    }
    m_needKey = false;
    std::size_t extra = 0;
    bool resend = m_resendParams && !m_pictureHasSps;
    // Each set needs four bytes for its start code: sets of 20 and 5 bytes add 24 + 9 = 33.
    if (resend)
        for (const auto& set : m_paramSets)
            extra += 4 + set.size();
    m_resendParams = false;

    av::PacketPtr pkt = av::makePacket();
    if (av_new_packet(pkt.get(), static_cast<int>(m_picture.size() + extra)) < 0)
        throw std::bad_alloc();
    std::uint8_t* at = pkt->data;
    if (resend)
        for (const auto& set : m_paramSets) {
            std::memcpy(at, kStartCode, 4);
            std::memcpy(at + 4, set.data(), set.size());
            at += 4 + set.size();
        }
    std::memcpy(at, m_picture.data(), m_picture.size());
    pkt->pos = m_picturePos;
    if (m_soundPar)
        pkt->pts = m_picturePts;
    if (m_pictureKey)
        pkt->flags |= AV_PKT_FLAG_KEY;
    out.pkt = std::move(pkt);
    out.audio = false;
    out.key = m_pictureKey;
    resetPicture();
    return true;
}

bool RawH264Source::read(SourcePacket& out)
{
    if (m_ready.pkt) {
        out = std::move(m_ready);
        m_ready = {};
        return true;
    }
    for (;;) {
        if (m_needKey && m_bufPos + static_cast<std::int64_t>(m_cursor) - m_keySearchFrom > kKeySearchLimit)
            return false;
        Nal nal;
        if (!nextNal(nal)) {
            // No further unit will close the last picture, so it goes out here if it has a slice.
            bool got = m_pictureHasSlice && emit(out);
            resetPicture();
            return got;
        }
        annexb::NalFacts facts = annexb::inspect(nal.data, nal.size);
        if (!facts.valid && m_soundPar) {
            // The length found in the unit is capped by what follows the header; the inner min
            // keeps the unsigned subtraction from wrapping on a unit shorter than the header.
            std::size_t length = std::min(annexb::vendorSoundLength(nal.data, nal.size),
                                          nal.size - std::min(nal.size, annexb::kVendorSoundHeader));
            if (length > 0 && !m_needKey) {
                av::PacketPtr pkt = av::makePacket();
                if (av_new_packet(pkt.get(), static_cast<int>(length)) < 0)
                    throw std::bad_alloc();
                std::memcpy(pkt->data, nal.data + annexb::kVendorSoundHeader, length);
                pkt->pts = m_soundSamples;
                pkt->pos = nal.pos;
                m_soundSamples += static_cast<std::int64_t>(length);
                out = {std::move(pkt), true, true};
                return true;
            }
            // Skipped sound still advances the clock. One A-law byte is one mono sample, so 320
            // bytes are 320 ticks.
            m_soundSamples += static_cast<std::int64_t>(length);
            continue;
        }
        if (!facts.valid || facts.type == 12)  // vendor header or filler
            continue;
        int t = facts.type;
        // Before a slice has come, these units belong to the picture being gathered. After SPS,
        // PPS and two slices of one picture, a following SPS closes it.
        bool startsPicture = m_pictureHasSlice &&
            (t == annexb::kSei || t == annexb::kSps || t == annexb::kPps || t == annexb::kAud ||
             (t >= 14 && t <= 18) ||
             ((t == annexb::kSlice || t == annexb::kIdr) && facts.firstSlice));
        bool emitted = false;
        if (startsPicture) {
            emitted = emit(out);
            resetPicture();
        }
        // The unit that closed the old picture opens the new one, so it is stored before
        // returning.
        append(nal, t, t == annexb::kIdr || facts.intraSlice);
        if (emitted)
            return true;
    }
}

void RawH264Source::skipToKeyframe()
{
    m_needKey = true;
    m_keySearchFrom = m_bufPos + static_cast<std::int64_t>(m_cursor);
}

bool RawH264Source::seek(double fraction)
{
    const std::int64_t start = m_info.dataStart;
    const std::int64_t span = std::max<std::int64_t>(0, m_info.fileSize - start);
    const std::int64_t target = start + static_cast<std::int64_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(span));
    // Look forward from the byte, then further back when the end came first.
    for (std::int64_t from : {target, target - (4 << 20), start}) {
        from = std::max(start, from);
        restartAt(from);
        m_resendParams = true;
        skipToKeyframe();
        SourcePacket found;
        if (read(found)) {
            m_ready = std::move(found);
            m_resendParams = false;
            return true;
        }
        if ((m_abort && m_abort->load()) || from == start)
            break;
    }
    // m_needKey is still set here, so reading from the start also waits for a keyframe.
    restartAt(start);
    return false;
}

} // namespace qn
