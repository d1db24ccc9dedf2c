/*
 * Computes one SHA-1 through a libavutil context that each object owns: update() feeds it, hex()
 * ends it as text.
 */
#include "sha1.h"

#include <cstdio>
#include <new>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace qn {

Sha1::Sha1() : m_sha(av_sha_alloc())
{
    if (!m_sha || av_sha_init(m_sha, 160) < 0)
        throw std::bad_alloc();
}

Sha1::~Sha1() { av_free(m_sha); }

void Sha1::update(const void* data, std::size_t size)
{
    av_sha_update(m_sha, static_cast<const std::uint8_t*>(data), size);
}

std::string Sha1::hex()
{
    std::uint8_t digest[20];
    av_sha_final(m_sha, digest);
    char text[41];
    // Each terminator is overwritten by the next pair; the last lands in text[40].
    for (int i = 0; i < 20; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

} // namespace qn
