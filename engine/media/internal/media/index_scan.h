// The catalogue's index of one file (qn::indexFile), also for the engine's own use.
#pragma once

#include <atomic>

#include "qnmedia.h"

namespace qn {

// As indexFile; a raw stream's scan ends soon, with the error "cancelled", once `cancel`
// (when given) is set from any thread.
FileIndex indexFile(const char* path, const std::atomic<bool>* cancel);

} // namespace qn
