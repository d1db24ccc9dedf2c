// The one trace function of the program.
#include "Trace.h"

#include <cstdarg>
#include <cstdio>

namespace orvane::platform {

Q_LOGGING_CATEGORY(lcTrace, "orvane.trace", QtInfoMsg)

void trace(const char* format, ...)
{
    if (!lcTrace().isDebugEnabled())
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(lcTrace, "%s", text);
}

} // namespace orvane::platform
