// The recordings tests/support/make_test_media.cpp makes into the build folder, and a render
// target that only stands for a panel's size.
#pragma once

#include <cstdlib>
#include <string>

#include "qnplay_target.h"

inline std::string media(const char* name)
{
    const char* dir = std::getenv("ORVANE_BUILD_DIR");
    return std::string(dir ? dir : "build") + "/media/" + name;
}

class NullTarget final : public qn::RenderTarget {
public:
    NullTarget(int width = 160, int height = 120) : m_width(width), m_height(height) {}
    void present(const std::uint8_t*, int, int, int) override {}
    void size(int& width, int& height) const override
    {
        width = m_width;
        height = m_height;
    }
    void postMessage(unsigned) override {}

private:
    int m_width, m_height;
};
