// Start-code search and slice-header peeking for raw H.264 streams.
#include "media/annexb.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/wallclock.h"

namespace qn::annexb {
namespace {

// Exp-Golomb reading over the bytes of a header, without emulation prevention bytes.
class Bits {
public:
    // Keeps only the pointer, so the bytes must stay alive and unchanged while the reader is used.
    Bits(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    unsigned bit()
    {
        // Reading past the end gives 0 and clears m_ok for good, so a caller can read a run of
        // fields and check ok() once afterwards.
        if (m_pos >= m_size * 8) {
            m_ok = false;
            return 0;
        }
        unsigned b = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    unsigned ue()
    {
        // Counts the zeros before the first 1, then reads as many bits after it: 00101 has two
        // zeros and the rest 01, giving 3 + 1 = 4.
        int zeros = 0;
        while (bit() == 0 && m_ok)
            if (++zeros > 31) {
                // At most 31 zeros are accepted, which keeps the 32-bit shift below defined.
                m_ok = false;
                return 0;
            }
        unsigned v = 0;
        for (int i = 0; i < zeros; ++i)
            v = (v << 1) | bit();
        return (1u << zeros) - 1 + v;
    }
    int se()
    {
        unsigned v = ue();
        // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 give 1, -1, 2, -2.
        return v & 1 ? static_cast<int>((v + 1) / 2) : -static_cast<int>(v / 2);
    }
    unsigned bits(int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | bit();
        return v;
    }
    void skip(int n)
    {
        for (int i = 0; i < n; ++i)
            bit();
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

bool plausibleProfile(int profile)
{
    switch (profile) {
    case 66: case 77: case 88: case 100: case 110: case 122: case 244: case 44:
    case 83: case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

// The unit's payload without its emulation prevention bytes (00 00 03 -> 00 00), into `out`
// (room for `size` bytes); the count written.
std::size_t unescapeInto(const std::uint8_t* data, std::size_t size, std::uint8_t* out)
{
    std::size_t n = 0;
    int zeros = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The count restarts after a dropped 3, so 00 00 03 00 00 03 01 becomes 00 00 00 00 01.
        // Output never gets ahead of input, so `size` bytes are enough.
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        out[n++] = data[i];
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return n;
}

std::vector<std::uint8_t> unescape(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out(size);
    out.resize(unescapeInto(data, size, out.data()));
    return out;
}

void skipScalingList(Bits& b, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && b.ok(); ++j) {
        // Once next is 0 the list carries no further deltas, and the remaining entries take no
        // bits. A first delta of -8 does this at once: (8 - 8 + 256) % 256 = 0.
        if (next != 0)
            next = (last + b.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

void skipHrd(Bits& b)
{
    const unsigned count = b.ue() + 1;
    b.skip(8);  // bit_rate_scale, cpb_size_scale
    // The cap, like ok(), keeps a damaged count from driving a long loop.
    for (unsigned i = 0; i < count && i < 32 && b.ok(); ++i) {
        b.ue();
        b.ue();
        b.bit();
    }
    b.skip(20);  // four delay and offset lengths
}

// What the VUI's reading needs of the SPS.
struct SpsFacts {
    bool valid = false;
    unsigned frameNumBits = 0;  // log2_max_frame_num
    unsigned pocType = 0;
};

// The SPS up to its VUI flag; `b` reads on from there.
SpsFacts readSpsHead(Bits& b)
{
    SpsFacts sps;
    // Most values are read only to move past them. Each field must still consume exactly its own
    // bits, or everything after it, the VUI included, is misread.
    const unsigned profile = b.bits(8);
    b.skip(16);  // constraint flags, level
    b.ue();      // seq_parameter_set_id
    // Only these profiles carry the chroma, bit depth and scaling fields; for others the frame
    // number length follows directly.
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        const unsigned chroma = b.ue();
        if (chroma == 3)
            b.bit();
        b.ue();  // bit depths
        b.ue();
        b.bit();
        if (b.bit())  // scaling matrices
            for (int i = 0; i < (chroma == 3 ? 12 : 8) && b.ok(); ++i)
                if (b.bit())
                    skipScalingList(b, i < 6 ? 16 : 64);
        break;
    }
    default:
        break;
    }
    // The stream stores this length less 4, so a stored 0 means 4 bits; more than 16 makes the SPS
    // invalid below.
    sps.frameNumBits = b.ue() + 4;
    sps.pocType = b.ue();
    if (sps.pocType == 0) {
        b.ue();
    } else if (sps.pocType == 1) {
        b.bit();
        b.se();
        b.se();
        const unsigned cycle = b.ue();
        for (unsigned i = 0; i < cycle && i < 256 && b.ok(); ++i)
            b.se();
    }
    b.ue();   // max_num_ref_frames
    b.bit();
    b.ue();   // size in macroblocks
    b.ue();
    if (!b.bit())  // frame_mbs_only
        b.bit();
    b.bit();
    if (b.bit()) {  // cropping
        b.ue();
        b.ue();
        b.ue();
        b.ue();
    }
    sps.valid = b.ok() && sps.frameNumBits <= 16;
    return sps;
}

} // namespace

bool spsTellsReorderDepth(const std::uint8_t* nal, std::size_t size)
{
    // `nal` starts at the unit's header byte, after the start code; its low five bits are the
    // type.
    if (size < 4 || (nal[0] & 0x1f) != kSps)
        return false;
    const std::vector<std::uint8_t> rbsp = unescape(nal + 1, size - 1);
    Bits b(rbsp.data(), rbsp.size());
    const SpsFacts sps = readSpsHead(b);
    if (sps.pocType == 2)  // display order is decoding order: nothing is reordered
        return sps.valid;
    if (!b.bit() || !b.ok())  // no VUI
        return false;
    // Aspect ratio code 255 means that an explicit width and height follow, 16 bits each.
    if (b.bit() && b.bits(8) == 255)  // aspect ratio
        b.skip(32);
    if (b.bit())  // overscan
        b.bit();
    if (b.bit()) {  // video signal type
        b.skip(4);
        if (b.bit())
            b.skip(24);
    }
    if (b.bit()) {  // chroma location
        b.ue();
        b.ue();
    }
    // Two 32-bit timing values and the fixed-rate flag.
    if (b.bit())  // timing
        b.skip(65);
    const bool nalHrd = b.bit();
    if (nalHrd)
        skipHrd(b);
    const bool vclHrd = b.bit();
    if (vclHrd)
        skipHrd(b);
    // The low-delay flag is present only when at least one of the two HRD blocks is.
    if (nalHrd || vclHrd)
        b.bit();
    b.bit();  // pic_struct_present
    const bool restriction = b.bit();
    // The reorder depth belongs to the bitstream restriction block, so its flag answers the
    // question and the depth itself is not read.
    return restriction && b.ok();
}

std::size_t findStartCode(const std::uint8_t* data, std::size_t size, std::size_t from)
{
    // Searches for the 01 byte and then looks back two, so starting at from + 2 keeps the match at
    // or after `from`. For 00 00 00 01 at 0 the hit is at 3 and the result 1: a fourth, leading
    // zero is left to the caller.
    std::size_t i = from + 2;
    while (i < size) {
        const void* hit = std::memchr(data + i, 1, size - i);
        if (!hit)
            return size;
        i = static_cast<const std::uint8_t*>(hit) - data;
        if (data[i - 1] == 0 && data[i - 2] == 0)
            return i - 2;
        ++i;
    }
    return size;
}

bool hasIdrSlice(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = findStartCode(data, size, 0); at + 3 < size; at = findStartCode(data, size, at + 3))
        if ((data[at + 3] & 0x1f) == kIdr)
            return true;
    return false;
}

// 00 00 00 01, SEI (06), payload type 6 (recovery point), size 1, then the payload bits
// 1 (recovery_frame_cnt 0) 1 (exact_match) 0 (broken_link) 00 (changing_slice_group_idc),
// aligned with 100, and the unit's trailing bits 80.
const std::uint8_t kRecoveryPointSei[9] = {0, 0, 0, 1, 0x06, 0x06, 0x01, 0xc4, 0x80};

NalFacts inspect(const std::uint8_t* nal, std::size_t size)
{
    NalFacts f;
    // H.264 keeps the header's top bit 0, so vendor units such as 0xfa, 0xfc and 0xfd come back as
    // not valid.
    if (size < 1 || (nal[0] & 0x80))
        return f;
    f.valid = true;
    f.type = nal[0] & 0x1f;
    if ((f.type == kSlice || f.type == kIdr) && size > 1) {
        // The slice header's start; on the stack, as every slice of a stream being read comes
        // through here.
        std::uint8_t head[24];
        // Two codes take at most 126 bits, and 24 bytes still hold 128 after losing one in three
        // to unescaping.
        Bits bits(head, unescapeInto(nal + 1, std::min(size - 1, sizeof head), head));
        // The first field is the slice's first macroblock; 0 means that the slice begins a
        // picture.
        f.firstSlice = bits.ue() == 0 && bits.ok();
        // Types 5 to 9 repeat 0 to 4, so 7 counts as 2 (I). 4 is SI and 1 is B.
        unsigned sliceType = bits.ue() % 5;
        f.intraSlice = bits.ok() && (sliceType == 2 || sliceType == 4);
        f.bidirSlice = bits.ok() && sliceType == 1;
    }
    return f;
}

std::size_t findSps(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = findStartCode(data, size, 0); at + 6 < size;
         at = findStartCode(data, size, at + 3)) {
        const std::uint8_t* nal = data + at + 3;
        // The mask ignores the reference bits, so 0x67 and 0x27 both match. Profile and level (at
        // most 62) are checked too, as chance bytes can look like an SPS header. The result
        // includes the leading zero of a four-byte start code.
        if ((nal[0] & 0x9f) == kSps && plausibleProfile(nal[1]) && nal[3] <= 62)
            return at > 0 && data[at - 1] == 0 ? at - 1 : at;
    }
    return size;
}

std::size_t vendorSoundLength(const std::uint8_t* nal, std::size_t size)
{
    if (size < kVendorSoundHeader || nal[0] != 0xfa || nal[1] != 0x0e)
        return 0;
    // Little-endian length as the header declares it: 40 01 gives 320. It may exceed the bytes at
    // hand, which vendorSoundPayload allows for.
    return static_cast<std::size_t>(nal[3] | nal[4] << 8);
}

std::size_t vendorSoundPayload(const std::uint8_t* nal, std::size_t size)
{
    // The inner min keeps the subtraction from wrapping when the unit is shorter than its header.
    return std::min(vendorSoundLength(nal, size), size - std::min(size, kVendorSoundHeader));
}

bool hasVendorSound(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = findStartCode(data, size, 0); at + 3 + kVendorSoundHeader < size;
         at = findStartCode(data, size, at + 3))
        if (vendorSoundLength(data + at + 3, size - at - 3) > 0)
            return true;
    return false;
}

bool vendorPicture(const std::uint8_t* unit, std::size_t available, VendorPicture& out)
{
    out = {};
    if (available < 1 || (unit[0] != 0xfc && unit[0] != 0xfd))
        return false;
    out.key = unit[0] == 0xfc;
    // Only key units are read for a time. A short unit or an out-of-range date leaves `timed`
    // unset, yet the unit still counts as a vendor picture.
    if (out.key && available >= 9) {
        // Little-endian, packed from the top as year since 2000, month, day, hour, minute, second.
        // Bytes 09 72 4c 61 make 0x614c7209, which is 2024-05-06 07:08:09.
        const std::uint32_t t = unit[5] | unit[6] << 8 | unit[7] << 16 | static_cast<std::uint32_t>(unit[8]) << 24;
        out.timed = wallclock::fromCivil(2000 + static_cast<int>(t >> 26), (t >> 22) & 15, (t >> 17) & 31,
                                         (t >> 12) & 31, (t >> 6) & 63, t & 63, out.ms);
    }
    return true;
}

std::size_t findHevcVps(const std::uint8_t* data, std::size_t size)
{
    // Both HEVC header bytes are compared, for type 32 in layer 0. Unlike findSps, the result is
    // the three-byte start code even when another zero precedes it.
    for (std::size_t at = findStartCode(data, size, 0); at + 5 < size;
         at = findStartCode(data, size, at + 3))
        if (data[at + 3] == 0x40 && data[at + 4] == 0x01)
            return at;
    return size;
}

} // namespace qn::annexb
