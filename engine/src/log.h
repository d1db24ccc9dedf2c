// The engine's one log hook: FFmpeg's and SDL's messages end here, silent unless asked for.
#pragma once

namespace qn::log {

// Installs the hooks into FFmpeg and SDL; safe to call many times from any thread.
void install();

} // namespace qn::log
