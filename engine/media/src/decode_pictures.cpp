// The plain decoding path, for checks and exports: same source and decoder as playback, no
// threads, no pacing.
#include "media/decoder.h"
#include "media/log.h"
#include "media/picture.h"
#include "qnmedia.h"

namespace qn {

// Decodes a file's video in one of two ways, through a VideoStage that is fed packets with rising
// tags. decodeVideo reads to the end and hands over each picture; its result counts video packets,
// so decodePictures uses just its sign and counts the pictures it could view. decodesAPicture
// stops as soon as firstPictures has one or the read budget is spent.
long long decodeVideo(const char* path, const std::function<void(const AVFrame*)>& onFrame)
{
    ReadGuard unlimited;
    std::unique_ptr<Source> source = openSource(path, unlimited);
    VideoStage stage;
    if (!source || !stage.open(*source, 1, false))
        return -1;
    std::vector<av::FramePtr> decoded;
    auto deliver = [&] {
        for (const auto& f : decoded)
            onFrame(f.get());
        decoded.clear();
    };
    std::int64_t tag = 0;
    SourcePacket sp;
    while (source->read(sp))
        if (!sp.audio)
            stage.decodeThrough(sp.pkt.get(), ++tag, decoded, deliver);
    // The null after the last packet drains the pictures still held for reordering; without it the
    // last ones would be lost.
    stage.decodeThrough(nullptr, tag + 1, decoded, deliver);
    return tag;
}

std::vector<av::FramePtr> firstPictures(Source& source, VideoStage& stage, const ReadGuard& guard, std::int64_t& tag,
                                        bool& ended)
{
    std::vector<av::FramePtr> decoded;
    ended = false;
    while (decoded.empty() && !guard.budgetSpent(source.bytesRead())) {
        SourcePacket sp;
        if (!source.read(sp)) {
            // A failed read with budget left counts as the end, so the decoder is drained for the
            // picture of a very short stream. With the budget spent more may follow, and nothing
            // is drained.
            ended = !guard.budgetSpent(source.bytesRead());
            if (ended)
                stage.decodeThrough(nullptr, ++tag, decoded, [] {});
            break;
        }
        if (!sp.audio)
            stage.decode(sp.pkt.get(), ++tag, decoded);
    }
    return decoded;
}

bool decodesAPicture(const char* path)
{
    ReadGuard guard;
    guard.setBudget(kOpenBytes, kOpenTime);
    std::unique_ptr<Source> source = openSource(path, guard);
    VideoStage stage;
    if (!source || !stage.open(*source, 1, true))
        return false;
    std::int64_t tag = 0;
    bool ended = false;
    return !firstPictures(*source, stage, guard, tag, ended).empty();
}

long long decodePictures(const char* path, const std::function<void(const Picture&)>& onPicture)
{
    log::install();
    try {
        Yuv420Converter converter;
        long long count = 0;
        const long long packets = decodeVideo(path, [&](const AVFrame* f) {
            Picture pic;
            if (viewPicture(f, converter, pic)) {
                onPicture(pic);
                ++count;
            }
        });
        return packets < 0 ? -1 : count;
    } catch (...) {
        // An exception thrown by onPicture also ends up here as -1.
        return -1;
    }
}

} // namespace qn
