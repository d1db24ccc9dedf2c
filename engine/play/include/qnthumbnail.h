// Small pictures of a recording without a port: for previews over a time line.
#pragma once

#include <cstdint>
#include <vector>

namespace qn {

// The first picture from the keyframe at or before media time `seconds` (the time
// durationSeconds counts), scaled into `width` x `height` keeping its shape (black bars), as
// BGRA rows of width * 4 bytes. Decoded on the calling thread, one keyframe only; false when
// the file does not open or gives no picture there.
bool keyframePicture(const char* path, double seconds, int width, int height, std::vector<std::uint8_t>& bgra);

} // namespace qn
