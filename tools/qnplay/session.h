// One file open on the tool's port, with a stand-in for the player's video panel to play into.
#pragma once

#include <atomic>

#include "qnplay.h"
#include "qnplay_target.h"

namespace qnplay {

constexpr int kPort = 1;

// Counts pictures; stands for a 558 x 393 video panel.
class NullTarget final : public qn::RenderTarget {
public:
    void present(const std::uint8_t*, int, int, int) override { m_presented.fetch_add(1); }
    void size(int& width, int& height) const override
    {
        width = 558;
        height = 393;
    }
    void postMessage(unsigned) override {}
    long long presented() const { return m_presented.load(); }

private:
    std::atomic<long long> m_presented{0};
};

// Closed on every path.
class Session {
public:
    explicit Session(const char* file) : m_open(QN_PLAY_OpenFile(kPort, file) > 0) {}
    ~Session()
    {
        QN_PLAY_Stop(kPort);
        QN_PLAY_CloseFile(kPort);
        qn::detachTarget(&m_target);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    explicit operator bool() const { return m_open; }
    void play() { QN_PLAY_Play(kPort, qn::toWindow(&m_target)); }
    long long presented() const { return m_target.presented(); }

private:
    bool m_open;
    NullTarget m_target;
};

} // namespace qnplay
