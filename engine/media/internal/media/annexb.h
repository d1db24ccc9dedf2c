// Annex-B byte stream helpers: start codes and the few header fields that split a raw
// H.264 stream into pictures and find its keyframes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qn::annexb {

// Offset of the next 00 00 01 at or after `from`, or `size` when there is none.
std::size_t findStartCode(const std::uint8_t* data, std::size_t size, std::size_t from);

enum NalType : int { kSlice = 1, kIdr = 5, kSei = 6, kSps = 7, kPps = 8, kAud = 9 };

struct NalFacts {
    bool valid = false;       // forbidden bit clear: a real H.264 unit, not a vendor header
    int type = 0;
    bool firstSlice = false;  // a slice that starts a picture (first_mb_in_slice == 0)
    bool intraSlice = false;  // an I or SI slice
    bool bidirSlice = false;  // a B slice
};

// Reads the NAL header and, for slices, the start of the slice header. `nal` starts after the
// start code.
NalFacts inspect(const std::uint8_t* nal, std::size_t size);

// True when the SPS (`nal` starts after the start code) says how deeply pictures are
// reordered: its VUI carries the bitstream restriction with max_num_reorder_frames, or its
// picture order count is of type 2, where display order is decoding order.
bool spsTellsReorderDepth(const std::uint8_t* nal, std::size_t size);

// Offset of the first start code followed by a plausible H.264 SPS within the data, or
// `size` when there is none.
std::size_t findSps(const std::uint8_t* data, std::size_t size);

// Recorder exports with per-frame vendor headers carry G.711 A-law sound in units
// 00 00 01 FA 0E xx LL LL (LL: little-endian payload length). True when the data has them.
bool hasVendorSound(const std::uint8_t* data, std::size_t size);
constexpr std::size_t kVendorSoundHeader = 5;  // after the start code

// Payload length of a vendor sound unit (starting after its start code), or 0 when it is none.
std::size_t vendorSoundLength(const std::uint8_t* nal, std::size_t size);
// The part of that payload the unit really holds: a cut unit gives what it has.
std::size_t vendorSoundPayload(const std::uint8_t* nal, std::size_t size);

// Recorder exports put a header in front of every picture: 00 00 01 FC (a keyframe; 16
// bytes, the recorder's wall-clock time at its offset 8) or 00 00 01 FD (other pictures; 8
// bytes). The time is a little-endian word: seconds in bits 0-5, minutes 6-11, hours 12-16,
// day 17-21, month 22-25, year - 2000 in 26-31.
struct VendorPicture {
    bool key = false;
    bool timed = false;     // a keyframe header with a valid time
    std::int64_t ms = 0;    // that time, wallclock milliseconds
};
// True when the unit (starting after its start code, `available` bytes readable) is such a
// header.
bool vendorPicture(const std::uint8_t* unit, std::size_t available, VendorPicture& out);

// True when the access unit (start codes and units) holds an IDR slice.
bool hasIdrSlice(const std::uint8_t* data, std::size_t size);

// An SEI unit, start code included, that marks the picture after it as a recovery point
// (recovery_frame_cnt 0, exact match): decoders then start from an I picture that is not IDR.
extern const std::uint8_t kRecoveryPointSei[9];

// Offset of the first start code followed by an H.265 VPS, or `size`.
std::size_t findHevcVps(const std::uint8_t* data, std::size_t size);

} // namespace qn::annexb
