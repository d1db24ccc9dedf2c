// Routes FFmpeg and SDL log lines to the handler set with qn::setLogHandler, or to stderr when
// QNENGINE_LOG is set in the environment; otherwise drops them.
#include "log.h"

#include <SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "av.h"
#include "qnengine.h"

namespace qn {
namespace {

std::atomic<LogHandler> g_handler{nullptr};
bool g_toStderr = false;

void emit(int level, const char* text)
{
    if (LogHandler h = g_handler.load())
        h(level, text);
    else if (g_toStderr)
        std::fputs(text, stderr);
}

void ffmpegCallback(void* avcl, int level, const char* fmt, va_list args)
{
    if (level > AV_LOG_INFO || (!g_handler.load() && !g_toStderr))
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
    emit(level <= AV_LOG_ERROR ? 0 : (level <= AV_LOG_WARNING ? 1 : 2), line);
}

void sdlCallback(void*, int, SDL_LogPriority priority, const char* message)
{
    char line[1024];
    std::snprintf(line, sizeof line, "SDL: %s\n", message);
    emit(priority >= SDL_LOG_PRIORITY_ERROR ? 0 : (priority >= SDL_LOG_PRIORITY_WARN ? 1 : 2), line);
}

} // namespace

void setLogHandler(LogHandler handler) { g_handler.store(handler); }

namespace log {

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_toStderr = std::getenv("QNENGINE_LOG") != nullptr;
        av_log_set_callback(ffmpegCallback);
        SDL_LogSetOutputFunction(sdlCallback, nullptr);
    });
}

} // namespace log
} // namespace qn
