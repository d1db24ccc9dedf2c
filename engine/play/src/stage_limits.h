// How much each stage of a port may hold ahead of the next one, in one place: the queues
// between the stages and the sound device's queue (the video decoder's backlog is the
// decoder's own, in media/decoder.h).
#pragma once

#include <cstddef>

namespace qn {

// Packets read ahead of the video decoder, by count and by bytes.
constexpr std::size_t kMaxPackets = 60;
constexpr std::size_t kMaxPacketBytes = 16 << 20;
// Sound packets read ahead of the sound stage: about 10 s of sound, half of it while sound is off.
constexpr std::size_t kMaxSoundPackets = 600;
// Pictures decoded ahead of the presenter.
constexpr std::size_t kMaxFrames = 3;
// Backward play: the pictures a port holds, by bytes (at the size shown), the stretch shown and
// the one decoded ahead together; a stretch never fewer than the count, nor the room kept
// for the one ahead.
constexpr std::size_t kBackwardBytes = 80 << 20;
constexpr std::size_t kMinBackwardPictures = 12;
// Seconds of sound queued for the device.
constexpr double kDeviceQueueSeconds = 0.5;

} // namespace qn
