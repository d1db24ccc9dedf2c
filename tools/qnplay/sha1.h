// SHA-1 for checking decoded pictures against reference digests (libavutil's).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct AVSHA;

namespace qn {

class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    void update(const void* data, std::size_t size);
    std::string hex();  // finishes the digest

private:
    AVSHA* m_sha;
};

} // namespace qn
