// Hashes the engine's decoded pictures plane by plane.
#include "frames.h"

#include "qnmedia.h"
#include "sha1.h"

namespace qn {
namespace {

void hashPicture(Sha1& sha, const Picture& p)
{
    // Plane 0 is luma at the picture's full size, planes 1 and 2 are chroma at their own.
    for (int i = 0; i < 3; ++i) {
        const int w = i ? p.chromaWidth : p.width;
        const int h = i ? p.chromaHeight : p.height;
        // The stride only locates each row; w bytes of it are hashed, so the decoder's padding
        // cannot change the digest.
        for (int y = 0; y < h; ++y)
            sha.update(p.plane[i] + static_cast<std::ptrdiff_t>(y) * p.stride[i], static_cast<std::size_t>(w));
    }
}

} // namespace

FramesDigest digestFrames(const char* path)
{
    FramesDigest d;
    Sha1 sha;
    d.pictures = decodePictures(path, [&](const Picture& p) {
        // Width 0 marks the first picture; later ones of another size leave the reported size
        // alone.
        if (d.width == 0) {
            d.width = p.width;
            d.height = p.height;
        }
        hashPicture(sha, p);
    });
    // Set even when nothing was decoded, so callers check pictures first.
    d.sha1 = sha.hex();
    return d;
}

std::string pictureSha1(const Picture& picture)
{
    Sha1 sha;
    hashPicture(sha, picture);
    return sha.hex();
}

} // namespace qn
