// SHA-1 for checking decoded pictures against reference digests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qn {

class Sha1 {
public:
    Sha1();
    void update(const void* data, std::size_t size);
    std::string hex();  // finishes the digest

private:
    void block(const std::uint8_t* p);
    std::uint32_t m_h[5];
    std::uint8_t m_buf[64];
    std::size_t m_used = 0;
    std::uint64_t m_bytes = 0;
};

} // namespace qn
