// One file open on the tool's port, with a stand-in for the player's video panel to play into.
#pragma once

#include <atomic>
#include <chrono>

#include "qnplay.h"
#include "qnplay_target.h"
#include "qnplayer.h"

namespace qnplay {

constexpr int kPort = 1;

// Counts pictures and the longest time between two; stands for a 558 x 393 video panel.
class NullTarget final : public qn::RenderTarget {
public:
    void present(const std::uint8_t*, int, int, int) override
    {
        const long long now = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
        const long long last = m_lastAt.exchange(now);
        if (last > 0 && now - last > m_longestGap.load())
            m_longestGap.store(now - last);
        m_presented.fetch_add(1);
    }
    void size(int& width, int& height) const override
    {
        width = 558;
        height = 393;
    }
    void postMessage(unsigned) override {}
    long long presented() const { return m_presented.load(); }
    // The longest time between two pictures since the last call, in milliseconds.
    double takeLongestGap() { return static_cast<double>(m_longestGap.exchange(0)) / 1000.0; }

private:
    std::atomic<long long> m_presented{0};
    std::atomic<long long> m_lastAt{0};       // microseconds of the steady clock; presenter only
    std::atomic<long long> m_longestGap{0};
};

// Closed on every path.
class Session {
public:
    // `onePicture`: for one picture (a snapshot), the decoder without frame threads.
    explicit Session(const char* file, bool onePicture = false)
        : m_open((onePicture ? qn::openForPictures(kPort, file) : QN_PLAY_OpenFile(kPort, file)) > 0)
    {
    }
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
    void playBackward() { qn::playBackward(kPort, qn::toWindow(&m_target)); }
    long long presented() const { return m_target.presented(); }
    double takeLongestGap() { return m_target.takeLongestGap(); }

private:
    bool m_open;
    NullTarget m_target;
};

} // namespace qnplay
