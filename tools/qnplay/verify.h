// qnplay verify: an export checked against its manifest.
#pragma once

namespace qnplay {

// Prints what was checked and what differs; 0 only when everything agrees.
int verify(const char* out);

} // namespace qnplay
