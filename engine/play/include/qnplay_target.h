// What the engine draws into. The program's video windows implement it; tests use fakes.
#pragma once

#include <cstdint>

#include "qnplay.h"

namespace qn {

class RenderTarget {
public:
    virtual ~RenderTarget() = default;

    // Called on an engine thread with a picture already scaled to size(); the pixels
    // (32-bit BGRA, B first in memory) are valid only during the call.
    virtual void present(const std::uint8_t* bgra, int width, int height, int stride) = 0;

    // The size pictures should have now; called from engine threads.
    virtual void size(int& width, int& height) const = 0;

    // Queue a message (QN_WM_VIDEOEND) to the target's window; called from engine threads.
    virtual void postMessage(unsigned message) = 0;
};

inline QN_WINDOW toWindow(RenderTarget* target) { return reinterpret_cast<QN_WINDOW>(target); }
inline RenderTarget* fromWindow(QN_WINDOW window) { return reinterpret_cast<RenderTarget*>(window); }

// Stops every port from using the target; returns once no engine thread is inside it. A
// target calls this before it is destroyed.
void detachTarget(RenderTarget* target);

} // namespace qn
