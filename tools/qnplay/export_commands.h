// qnplay's commands that write recordings: convert and cut.
#pragma once

namespace qnplay {

// Switches given anywhere after the command's name.
struct Flags {
    bool force = false;     // --force: an existing output may be replaced
    bool recorded = false;  // --recorded: cut's FROM and TO are times of the recorder's clock
};

// Says so and answers false when `out` exists and --force was not given.
bool mayWrite(const char* out, const Flags& flags);

int convert(const char* in, const char* out, const Flags& flags);
int cut(const char* in, const char* from, const char* to, const char* out, const Flags& flags);

} // namespace qnplay
