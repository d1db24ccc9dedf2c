// Hashes the engine's decoded pictures plane by plane.
#include "frames.h"

#include "qnengine.h"
#include "sha1.h"

namespace qn {

FramesDigest digestFrames(const char* path)
{
    FramesDigest d;
    Sha1 sha;
    d.pictures = decodePictures(path, [&](const Picture& p) {
        // The size reported is that of the first picture; later ones are hashed with their own.
        if (d.width == 0) {
            d.width = p.width;
            d.height = p.height;
        }
        for (int i = 0; i < 3; ++i) {
            int w = i ? p.chromaWidth : p.width;
            int h = i ? p.chromaHeight : p.height;
            // Goes row by row over w bytes, so the padding that the stride adds never reaches the
            // hash.
            for (int y = 0; y < h; ++y)
                sha.update(p.plane[i] + static_cast<std::ptrdiff_t>(y) * p.stride[i], static_cast<std::size_t>(w));
        }
    });
    d.sha1 = sha.hex();
    return d;
}

} // namespace qn
