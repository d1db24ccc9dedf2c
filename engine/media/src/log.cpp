// Routes FFmpeg's log lines, and those the engine's other libraries hand over, to the handler
// set with qn::setLogHandler, or to stderr when QNENGINE_LOG is set; otherwise drops them.
#include "media/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "media/av.h"
#include "qnmedia.h"

namespace qn {
namespace {

std::atomic<LogHandler> g_handler{nullptr};
bool g_toStderr = false;

void ffmpegCallback(void* avcl, int level, const char* fmt, va_list args)
{
    if (level > AV_LOG_INFO || !log::wanted())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
    log::emit(level <= AV_LOG_ERROR ? 0 : (level <= AV_LOG_WARNING ? 1 : 2), line);
}

} // namespace

void setLogHandler(LogHandler handler) { g_handler.store(handler); }

namespace log {

bool wanted() { return g_handler.load() || g_toStderr; }

void emit(int level, const char* text)
{
    if (LogHandler h = g_handler.load())
        h(level, text);
    else if (g_toStderr)
        std::fputs(text, stderr);
}

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_toStderr = std::getenv("QNENGINE_LOG") != nullptr;
        av_log_set_callback(ffmpegCallback);
    });
}

} // namespace log
} // namespace qn
