// The plain decoding path for checks: same source and decoder as playback, no threads, no pacing.
#include "decoder.h"
#include "log.h"
#include "picture.h"
#include "qnengine.h"

namespace qn {
namespace {

// Returns how many pictures reached onPicture, or -1 when the source or the decoder does not open.
// Audio packets are passed over and take no tag, so tags count video packets from 1.
long long decodeAll(const char* path, const std::function<void(const Picture&)>& onPicture, int threads)
{
    ReadGuard unlimited;
    std::unique_ptr<Source> source = openSource(path, unlimited);
    VideoStage stage;
    if (!source || !stage.open(*source, threads, false))
        return -1;
    Yuv420Converter converter;
    long long count = 0;
    std::vector<av::FramePtr> decoded;
    // Hands over the batch and empties it, so that no picture is delivered twice. A picture that
    // cannot be converted is left out of the count as well.
    auto deliver = [&] {
        for (const auto& f : decoded) {
            Picture pic;
            if (!viewPicture(f.get(), converter, pic))
                continue;
            onPicture(pic);
            ++count;
        }
        decoded.clear();
    };
    std::int64_t tag = 0;
    SourcePacket sp;
    while (source->read(sp))
        if (!sp.audio)
            stage.decodeThrough(sp.pkt.get(), sp.bidir, ++tag, decoded, deliver);
    // The null packet brings out pictures the decoder still holds back after the last read;
    // without it the count would fall short.
    stage.decodeThrough(nullptr, false, ++tag, decoded, deliver);
    return count;
}

} // namespace

long long decodePictures(const char* path, const std::function<void(const Picture&)>& onPicture, int threads)
{
    log::install();
    try {
        return decodeAll(path, onPicture, threads);
    } catch (...) {
        return -1;
    }
}

} // namespace qn
