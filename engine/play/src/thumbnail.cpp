// A keyframe's picture through the same source, decoder and scaler as playback, on the
// caller's thread, within the open budget (a hostile file fails as it fails to open).
#include "qnthumbnail.h"

#include "media/decoder.h"
#include "media/log.h"
#include "media/picture.h"
#include "scaler.h"

namespace qn {

bool keyframePicture(const char* path, double seconds, int width, int height, std::vector<std::uint8_t>& bgra)
{
    if (width <= 0 || height <= 0)
        return false;
    log::install();
    try {
        ReadGuard guard;
        guard.setBudget(kOpenBytes, kOpenTime);
        std::unique_ptr<Source> source = openSource(path, guard);
        if (!source || !source->seekTime(seconds))
            return false;
        VideoStage stage;
        if (!stage.open(*source, 1, true))
            return false;
        std::int64_t tag = 0;
        bool ended = false;
        const std::vector<av::FramePtr> pictures = firstPictures(*source, stage, guard, tag, ended);
        if (pictures.empty())
            return false;
        Scaler scaler;
        int stride = 0;
        const std::uint8_t* scaled = scaler.scale(pictures.front().get(), width, height, stride);
        if (!scaled)
            return false;
        // The scaler's rows are the target's own width: one block.
        bgra.assign(scaled, scaled + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace qn
