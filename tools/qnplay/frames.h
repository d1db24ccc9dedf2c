// The digest that `qnplay frames` prints: SHA-1 over every decoded picture's cropped Y, U, V
// planes in display order, rows without padding.
#pragma once

#include <string>

#include "qnmedia.h"

namespace qn {

struct FramesDigest {
    long long pictures = -1;  // -1: the file does not open
    int width = 0;            // of the first picture
    int height = 0;
    std::string sha1;
};

FramesDigest digestFrames(const char* path);

// The same digest over one picture.
std::string pictureSha1(const Picture& picture);

} // namespace qn
