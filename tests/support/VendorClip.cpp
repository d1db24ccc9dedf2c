// The vendor framing. FFmpeg's raw H.264 demuxer cuts the stream into pictures.
#include "VendorClip.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace orvane::testing {
namespace {

// Wraps the pictures of a raw H.264 file in the vendor's headers, with optional sound units
// between them, and builds a small two-channel export from such files. FFmpeg delivers one picture
// per packet; each gets a header, its data and then its share of sound. Everything gathers in
// memory and is written out at the end. Times are derived from the picture's count and the start
// time, not from the packets.
constexpr int kSoundRate = 8000;
constexpr int kSoundUnit = 160;  // samples per sound unit, as recorders write them

// Lowest byte first, whatever the machine's own order: 0x1234 is stored as 34 12 00 00.
void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The recorder's time word: seconds in bits 0-5, minutes 6-11, hours 12-16, day 17-21,
// month 22-25, year - 2000 in 26-31.
std::uint32_t timeWord(std::int64_t ms)
{
    using namespace std::chrono;
    // Taken as UTC, with milliseconds dropped. 2024-05-17 10:00:00 packs to 0x6162A000. The six
    // year bits reach from 2000 to 2063.
    const sys_time<milliseconds> t{milliseconds{ms}};
    const sys_days day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{floor<seconds>(t - day)};
    return static_cast<std::uint32_t>(time.seconds().count()) | static_cast<std::uint32_t>(time.minutes().count()) << 6 |
           static_cast<std::uint32_t>(time.hours().count()) << 12 | static_cast<unsigned>(date.day()) << 17 |
           static_cast<unsigned>(date.month()) << 22 |
           static_cast<std::uint32_t>(static_cast<int>(date.year()) - 2000) << 26;
}

} // namespace

bool wrapInVendorHeaders(const std::string& in, const std::string& out, std::int64_t startMs, int fps, bool sound)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, in.c_str(), av_find_input_format("h264"), nullptr) < 0)
        return false;
    std::vector<std::uint8_t> data;
    AVPacket* pkt = av_packet_alloc();
    // At 25 fps this is 320 samples, two full units; at 30 fps it is 266, a unit of 160 and one of
    // 106. The division drops any remainder.
    const int soundPerPicture = kSoundRate / fps;
    for (long n = 0; pkt && av_read_frame(ctx, pkt) >= 0; ++n) {
        const auto length = static_cast<std::uint32_t>(pkt->size);
        // Only keyframes carry the time word; other pictures have just a marker and their length.
        if (pkt->flags & AV_PKT_FLAG_KEY) {
            data.insert(data.end(), {0, 0, 1, 0xfc, 0x02, 0x4d, 0x50, 0x2d});
            // Multiplying before dividing keeps rounding from adding up: at 25 fps picture 25 is
            // exactly 1000 ms after the start.
            putLe32(data, timeWord(startMs + n * 1000 / fps));
            putLe32(data, length);
        } else {
            data.insert(data.end(), {0, 0, 1, 0xfd});
            putLe32(data, length);
        }
        data.insert(data.end(), pkt->data, pkt->data + pkt->size);
        for (int left = sound ? soundPerPicture : 0; left > 0; left -= kSoundUnit) {
            const int samples = left < kSoundUnit ? left : kSoundUnit;
            // The sample count takes two bytes, low byte first, and equals the payload's length
            // because each sample is one byte.
            data.insert(data.end(), {0, 0, 1, 0xfa, 0x0e, 0x02, static_cast<std::uint8_t>(samples),
                                     static_cast<std::uint8_t>(samples >> 8)});
            data.insert(data.end(), static_cast<std::size_t>(samples), 0xd5);
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // An input without pictures leaves an empty output file and returns false.
    return !data.empty() && file.good();
}

bool makeTwoChannelExport(const std::string& dir, const std::string& scratch, std::int64_t startMs,
                          const std::string& ch02Created)
{
    std::filesystem::create_directories(dir + "/ch01");
    std::filesystem::create_directories(dir + "/ch02");
    const std::string bare = scratch + "/bare.264";
    // Each clip lasts 10 s, so ch01's first two files adjoin and the third, at 30 s, leaves a gap
    // from 20 to 30. The chain stops at the first failure.
    return makeNumberedClip(bare, 10, 25) &&
           wrapInVendorHeaders(bare, dir + "/ch01/ch01_0900.264", startMs, 25, true) &&
           wrapInVendorHeaders(bare, dir + "/ch01/ch01_0910.264", startMs + 10000, 25, true) &&
           wrapInVendorHeaders(bare, dir + "/ch01/ch01_0930.264", startMs + 30000, 25, true) &&
           makeNumberedClip(dir + "/ch02/CH2_front.mp4", 10, 25, ch02Created);
}

} // namespace orvane::testing
