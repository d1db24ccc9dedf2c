// Debug-output trace lines on the logging category "orvane.trace" (off by default; on with
// QT_LOGGING_RULES="orvane.trace=true"). Texts are printf-style and logged exactly as given.
#pragma once

#include <QLoggingCategory>

namespace orvane::platform {

Q_DECLARE_LOGGING_CATEGORY(lcTrace)

void trace(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

} // namespace orvane::platform
