// Paths and texts in fixed byte buffers: lengths and cuts count bytes, and a cut never splits
// a UTF-8 character.
#pragma once

#include <cstddef>
#include <cstring>

namespace orvane::platform {

// True for the second and later bytes of a UTF-8 character.
inline bool isUtf8Continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Length of the longest start of `text` (of `length` bytes) that has at most `limit` bytes
// and ends on a character boundary.
inline std::size_t utf8CutLength(const char* text, std::size_t length, std::size_t limit)
{
    if (length <= limit)
        return length;
    std::size_t cut = limit;
    while (cut > 0 && isUtf8Continuation(text[cut]))
        --cut;
    return cut;
}

// Copies `source` into the `size`-byte buffer `target`, NUL-terminated and cut safely.
// True when the whole text fitted.
inline bool copyBytes(char* target, std::size_t size, const char* source)
{
    const std::size_t length = std::strlen(source);
    const std::size_t kept = utf8CutLength(source, length, size - 1);
    std::memmove(target, source, kept);
    target[kept] = '\0';
    return kept == length;
}

} // namespace orvane::platform
