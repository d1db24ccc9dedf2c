// Reads raw H.264 with pread in large blocks; FFmpeg's parser joins the units into pictures.
#include "media/raw_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "media/annexb.h"

namespace qn {
namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr std::int64_t kKeySearchLimit = 32 << 20; // give up looking for a keyframe after this
constexpr std::size_t kMaxUnitNals = 16384;        // no real picture has this many units
constexpr std::size_t kMaxParamSets = 64;
constexpr std::size_t kMaxParamSetSize = 4096;     // real ones are tens of bytes
constexpr std::size_t kStartCode = 3;
const std::uint8_t kLongStartCode[4] = {0, 0, 0, 1};

} // namespace

RawH264Source::RawH264Source(UniqueFd fd, std::int64_t fileSize, std::int64_t dataStart, bool vendorSound,
                             bool reorderInSps, const ReadGuard& guard)
    : m_fd(std::move(fd)), m_reorderInSps(reorderInSps), m_guard(guard), m_par(av::makeParameters())
{
    if (vendorSound) {
        m_soundPar = av::makeParameters();
        m_soundPar->codec_type = AVMEDIA_TYPE_AUDIO;
        m_soundPar->codec_id = AV_CODEC_ID_PCM_ALAW;
        m_soundPar->sample_rate = kSoundRate;
        av_channel_layout_default(&m_soundPar->ch_layout, 1);
    }
    m_par->codec_type = AVMEDIA_TYPE_VIDEO;
    m_par->codec_id = AV_CODEC_ID_H264;
    m_parserCtx.reset(avcodec_alloc_context3(nullptr));
    if (!m_parserCtx)
        throw std::bad_alloc();
    m_info.format = "h264";
    m_info.rawTiming = !vendorSound;
    m_info.bytePositions = true;
    m_info.dataStart = dataStart;
    m_info.fileSize = fileSize;
    restartAt(dataStart);
}

void RawH264Source::restartAt(std::int64_t pos)
{
    m_buf.clear();
    m_buf.shrink_to_fit();
    m_bufSize = 0;
    m_bufPos = pos;
    m_cursor = 0;
    m_fileEnd = false;
    m_ready = {};
    m_headerMs = -1;
    resetParser();
}

void RawH264Source::resetParser()
{
    m_parser.reset(av_parser_init(AV_CODEC_ID_H264));
    if (!m_parser)
        throw std::bad_alloc();
    m_pending = nullptr;
    m_pendingSize = 0;
    m_flushed = false;
    m_fed.clear();
    m_fedBytes = m_outBytes = 0;
    m_openField = 0;
}

bool RawH264Source::fill()
{
    if (m_fileEnd || m_stopped)
        return false;
    if (m_guard.stop(m_bytesRead)) {
        m_stopped = true;
        return false;
    }
    // Keep only what is still needed: the unit that starts at the cursor.
    if (m_cursor > 0) {
        std::memmove(m_buf.data(), m_buf.data() + m_cursor, m_bufSize - m_cursor);
        m_bufSize -= m_cursor;
        m_bufPos += static_cast<std::int64_t>(m_cursor);
        m_cursor = 0;
    }
    // FFmpeg's parser may read a little past the end of what it is given.
    m_buf.resize(std::max(m_buf.size(), m_bufSize + kBlock + AV_INPUT_BUFFER_PADDING_SIZE));
    const ssize_t got = readAt(m_fd.get(), m_buf.data() + m_bufSize, kBlock, m_bufPos + static_cast<std::int64_t>(m_bufSize));
    if (got <= 0) {
        m_readFailed = got < 0;
        m_fileEnd = true;
        std::memset(m_buf.data() + m_bufSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        return false;
    }
    if (m_onRead)
        m_onRead(m_buf.data() + m_bufSize, static_cast<std::size_t>(got), m_bufPos + static_cast<std::int64_t>(m_bufSize));
    m_bufSize += static_cast<std::size_t>(got);
    std::memset(m_buf.data() + m_bufSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    m_bytesRead += got;
    return true;
}

bool RawH264Source::nextNal(Nal& nal)
{
    for (;;) {
        if (m_stopped || m_guard.aborted())
            return false;
        std::size_t start = annexb::findStartCode(m_buf.data(), m_bufSize, m_cursor);
        if (start >= m_bufSize) {
            // Keep the last bytes: they may be the beginning of a start code.
            m_cursor = m_bufSize > 2 ? m_bufSize - 2 : 0;
            if (!fill())
                return false;
            continue;
        }
        m_cursor = start;
        std::size_t end = annexb::findStartCode(m_buf.data(), m_bufSize, start + kStartCode);
        if (end >= m_bufSize && !m_fileEnd) {
            if (m_bufSize - start > static_cast<std::size_t>(kMaxUnitBytes)) {
                m_cursor = m_bufSize - 2;  // an endless unit: damage, skip it
                continue;
            }
            fill();
            continue;
        }
        std::size_t stop = end;
        while (stop > start + kStartCode && m_buf[stop - 1] == 0)
            --stop;
        nal = {m_buf.data() + start, stop - start, end - start, m_bufPos + static_cast<std::int64_t>(start)};
        m_cursor = end;
        if (nal.size > kStartCode)
            return true;
    }
}

void RawH264Source::keepParamSet(const Nal& nal)
{
    if (nal.size - kStartCode > kMaxParamSetSize)
        return;
    std::vector<std::uint8_t> set(nal.data + kStartCode, nal.data + nal.size);
    auto same = std::find(m_paramSets.begin(), m_paramSets.end(), set);
    if (same != m_paramSets.end())
        m_paramSets.erase(same);
    m_paramSets.push_back(std::move(set));
    if (m_paramSets.size() > kMaxParamSets)
        m_paramSets.erase(m_paramSets.begin());
}

av::PacketPtr RawH264Source::scanPacket(SourcePacket& out) const
{
    // A scan's packets hold no bytes: the one it was last given is used again.
    if (m_onRead && out.pkt && !out.pkt->buf) {
        av::PacketPtr pkt = std::move(out.pkt);
        pkt->flags = 0;
        pkt->pts = AV_NOPTS_VALUE;
        return pkt;
    }
    return av::makePacket();
}

bool RawH264Source::vendorSound(const Nal& nal, SourcePacket& out)
{
    const std::uint8_t* unit = nal.data + kStartCode;
    const std::size_t size = nal.size - kStartCode;
    const std::size_t length = annexb::vendorSoundPayload(unit, size);
    const std::int64_t pts = m_soundSamples;
    m_soundSamples += static_cast<std::int64_t>(length);
    if (length == 0 || m_needKey)
        return false;
    av::PacketPtr pkt = scanPacket(out);
    if (m_onRead)
        pkt->size = static_cast<int>(length);
    else if (av_new_packet(pkt.get(), static_cast<int>(length)) < 0)
        throw std::bad_alloc();
    else
        std::memcpy(pkt->data, unit + annexb::kVendorSoundHeader, length);
    pkt->pts = pts;
    pkt->pos = nal.pos;
    out = {std::move(pkt), true, true};
    return true;
}

// Gives the parser the rest of the pending unit; true when an access unit came out.
bool RawH264Source::feed(SourcePacket& out)
{
    int idle = 0;  // calls that took nothing and gave nothing
    while (m_pending || !m_flushed) {
        const bool flushing = !m_pending;
        std::uint8_t* unit = nullptr;
        int unitSize = 0;
        int used = av_parser_parse2(m_parser.get(), m_parserCtx.get(), &unit, &unitSize, m_pending,
                                    static_cast<int>(m_pendingSize), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (flushing) {
            m_flushed = true;
        } else {
            used = std::clamp(used, 0, static_cast<int>(m_pendingSize));
            // The parser ends a unit at the start of the next without taking it, once; a
            // second time it is stuck on bytes it cannot cut, and they are dropped.
            idle = used == 0 && unitSize == 0 ? idle + 1 : 0;
            if (idle > 1)
                used = static_cast<int>(m_pendingSize);
            m_pending += used;
            m_pendingSize -= static_cast<std::size_t>(used);
            if (m_pendingSize == 0)
                m_pending = nullptr;
        }
        if (unitSize > 0 && finishUnit(unit, unitSize, out))
            return true;
        if (!flushing && !m_pending)
            return false;  // all taken: the next unit is needed
    }
    return false;
}

// The parser gave out an access unit: its facts come from the units that it began with.
bool RawH264Source::finishUnit(const std::uint8_t* data, int size, SourcePacket& out)
{
    const std::int64_t end = m_outBytes + size;
    m_outBytes = end;
    if (m_fed.empty() || m_fed.front().offset >= end)
        return false;
    const Fed first = m_fed.front();
    bool key = false, hasSlice = false, hasSps = false, bidir = false;
    std::int64_t recordedMs = -1;
    for (; !m_fed.empty() && m_fed.front().offset < end; m_fed.pop_front()) {
        const Fed& f = m_fed.front();
        hasSps = hasSps || f.type == annexb::kSps;
        if (recordedMs < 0)
            recordedMs = f.recordedMs;
        if (f.type != annexb::kSlice && f.type != annexb::kIdr)
            continue;
        if (!hasSlice) {
            key = f.type == annexb::kIdr || f.intra;
            bidir = f.bidir;
        }
        hasSlice = true;
    }
    if (!hasSlice || (m_needKey && !key))
        return false;
    m_needKey = false;
    // The parser looked at this unit last: a field that pairs with the one before it is the
    // second half of their picture.
    const int structure = m_parser->picture_structure;
    const bool field = structure == AV_PICTURE_STRUCTURE_TOP_FIELD || structure == AV_PICTURE_STRUCTURE_BOTTOM_FIELD;
    out.secondField = field && m_openField != 0 && m_openField != structure;
    m_openField = field && !out.secondField ? structure : 0;
    out.recordedMs = recordedMs;
    const bool resend = m_resendParams && !hasSps;
    m_resendParams = false;
    std::size_t extra = 0;
    if (resend)
        for (const auto& set : m_paramSets)
            extra += sizeof kLongStartCode + set.size();

    av::PacketPtr pkt = scanPacket(out);
    if (m_onRead) {
        pkt->size = size;  // a scan needs its facts alone
    } else {
        if (av_new_packet(pkt.get(), static_cast<int>(static_cast<std::size_t>(size) + extra)) < 0)
            throw std::bad_alloc();
        std::uint8_t* at = pkt->data;
        if (resend)
            for (const auto& set : m_paramSets) {
                std::memcpy(at, kLongStartCode, sizeof kLongStartCode);
                std::memcpy(at + sizeof kLongStartCode, set.data(), set.size());
                at += sizeof kLongStartCode + set.size();
            }
        std::memcpy(at, data, static_cast<std::size_t>(size));
    }
    pkt->pos = first.pos;
    if (m_soundPar)
        pkt->pts = first.soundSamples;
    if (key)
        pkt->flags |= AV_PKT_FLAG_KEY;
    out.pkt = std::move(pkt);
    out.audio = false;
    out.key = key;
    out.bidir = bidir;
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
        if (m_pending && feed(out))
            return true;
        if (m_needKey && m_bufPos + static_cast<std::int64_t>(m_cursor) - m_keySearchFrom > kKeySearchLimit)
            return false;
        Nal nal;
        if (!nextNal(nal))
            return !m_flushed && !m_stopped && !m_guard.aborted() && feed(out);
        annexb::NalFacts facts = annexb::inspect(nal.data + kStartCode, nal.size - kStartCode);
        annexb::VendorPicture header;
        const std::uint8_t* unit = nal.data + kStartCode;
        if (!facts.valid && annexb::vendorPicture(unit, static_cast<std::size_t>(m_buf.data() + m_bufSize - unit), header)) {
            m_headerMs = header.timed ? header.ms : -1;
            continue;
        }
        if (!facts.valid && m_soundPar) {
            if (vendorSound(nal, out))
                return true;
            continue;
        }
        if (!facts.valid || facts.type == 12)  // vendor header or filler
            continue;
        if (facts.type == annexb::kSps || facts.type == annexb::kPps)
            keepParamSet(nal);
        if (m_fedBytes - m_outBytes > kMaxUnitBytes || m_fed.size() >= kMaxUnitNals)
            resetParser();  // a picture that never ends: damage, dropped
        m_fed.push_back({m_fedBytes, nal.pos, m_soundSamples, facts.type, facts.intraSlice || facts.type == annexb::kIdr,
                         facts.bidirSlice, std::exchange(m_headerMs, -1)});
        // Fed as the bytes stand, zeros included: the parser then cuts the same access units
        // as FFmpeg's own demuxer, which damaged slices decode differently without.
        m_fedBytes += static_cast<std::int64_t>(nal.withZeros);
        m_pending = nal.data;
        m_pendingSize = nal.withZeros;
    }
}

void RawH264Source::skipToKeyframe()
{
    m_needKey = true;
    m_keySearchFrom = m_bufPos + static_cast<std::int64_t>(m_cursor);
}

bool RawH264Source::keyframeFrom(std::int64_t pos)
{
    restartAt(pos);
    m_resendParams = true;
    skipToKeyframe();
    SourcePacket found;
    if (!read(found))
        return false;
    m_ready = std::move(found);
    m_resendParams = false;
    return true;
}

double RawH264Source::timeOf(std::int64_t pictures, std::int64_t sound) const
{
    return m_soundPar ? static_cast<double>(sound) / kSoundRate : static_cast<double>(pictures) / m_fps;
}

void RawH264Source::scanTo(double seconds)
{
    if (m_scanEnded || m_scannedTime > seconds)
        return;
    restartAt(m_scanned.pos < 0 ? m_info.dataStart : m_scanned.pos);
    m_needKey = false;
    m_soundSamples = m_scanned.sound;
    std::int64_t pictures = m_scanned.pictures;
    SourcePacket p;
    while (m_scannedTime <= seconds) {
        if (!read(p)) {
            m_scanEnded = !m_stopped && !m_guard.aborted();
            return;
        }
        if (p.audio)
            continue;
        if (p.secondField)
            continue;
        const std::int64_t sound = m_soundPar ? p.pkt->pts : 0;
        if (p.key && (m_keys.empty() || p.pkt->pos > m_keys.back().pos))
            m_keys.push_back({p.pkt->pos, pictures, sound});
        m_scanned = {p.pkt->pos, pictures, sound};
        m_scannedTime = timeOf(pictures, sound);
        ++pictures;
    }
}

std::optional<double> RawH264Source::seekTime(double seconds)
{
    // The file's index, once in, knows every keyframe: no scan from the start.
    if (m_keyframeIndex.atTime)
        if (const std::optional<Source::Keyframe> known = m_keyframeIndex.atTime(seconds))
            return startAt(known->pos, known->seconds);
    scanTo(seconds);
    if (m_keys.empty() || m_stopped || m_guard.aborted()) {
        restartAt(m_info.dataStart);
        return std::nullopt;
    }
    auto after = std::upper_bound(m_keys.begin(), m_keys.end(), seconds + 1e-6, [this](double t, const Keyframe& k) {
        return t < timeOf(k.pictures, k.sound);
    });
    return startAt(after == m_keys.begin() ? m_keys.front() : *std::prev(after));
}

std::optional<double> RawH264Source::startAt(std::int64_t pos, double seconds)
{
    m_soundSamples = std::llround(seconds * kSoundRate);
    return keyframeFrom(pos) ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> RawH264Source::startAt(const Keyframe& key)
{
    m_soundSamples = key.sound;
    if (!keyframeFrom(key.pos))
        return std::nullopt;
    return timeOf(key.pictures, key.sound);
}

std::optional<double> RawH264Source::seekBefore(std::int64_t pos)
{
    const std::int64_t start = m_info.dataStart;
    if (m_keyframeIndex.beforeByte)
        if (const std::optional<Source::Keyframe> known = m_keyframeIndex.beforeByte(pos))
            return startAt(known->pos, known->seconds);
    // Read the stretch before the position for its last keyframe, further back each time.
    for (std::int64_t back = 1 << 20;; back *= 4) {
        const std::int64_t from = std::max(start, pos - back);
        restartAt(from);
        skipToKeyframe();
        const std::int64_t last = lastKeyframeBefore(pos);
        if (m_stopped || m_guard.aborted())
            break;
        if (last >= 0 || from == start || back >= kKeySearchLimit) {
            // A keyframe the table knows gives the run its time; else times count from it.
            const std::int64_t at = last >= 0 ? last : start;
            const auto known = std::lower_bound(m_keys.begin(), m_keys.end(), at,
                                                [](const Keyframe& k, std::int64_t p) { return k.pos < p; });
            if (known != m_keys.end() && known->pos == at)
                return startAt(*known);
            // Beyond the table: the time the caller knows of the keyframe, else times count
            // from it.
            return startAt(at, at == start || !m_keyframeTimes ? 0 : m_keyframeTimes(at).value_or(0));
        }
    }
    restartAt(start);
    return std::nullopt;
}

} // namespace qn
