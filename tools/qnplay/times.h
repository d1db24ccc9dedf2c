// Times given on qnplay's command line.
#pragma once

namespace qn {

// Seconds from HH:MM:SS[.s]; below 0 when the text is not that.
double clockSeconds(const char* text);

} // namespace qn
