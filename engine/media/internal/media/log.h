// The engine's one log hook: FFmpeg's messages, and those of the libraries the engine's other
// parts use (SDL), end here, silent unless asked for.
#pragma once

namespace qn::log {

// Installs the hook into FFmpeg; safe to call many times from any thread.
void install();

// Whether anybody listens: a handler is set, or QNENGINE_LOG asks for stderr.
bool wanted();
// Hands a line (level 0 error, 1 warning, 2 info) to the handler.
void emit(int level, const char* line);

} // namespace qn::log
