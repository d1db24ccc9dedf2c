// Nine ports at once, as a grid of views plays them, driven from several threads: opening,
// playing, pausing, seeking, stepping, speed steps and closing in a random order for a while
// (ORVANE_STRESS_SECONDS, a minute by default). No call may take a second (more under the
// sanitizers): a stalled stage or a lost wake-up shows as a call that does not come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "EngineMedia.h"
#include "qnplay.h"
#include "qnplay_target.h"
#include "qnplayer.h"

namespace {

constexpr int kFirstPort = 200;
constexpr int kPorts = 9;
constexpr int kThreads = 4;
// A call that does not come back within this is a stall. Sanitizers make every call several
// times slower (an open of the damaged files takes over a second under them on a busy
// machine), so there the bound is wider; a stall is still a call that never returns.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kStall = 4.0;
#else
constexpr double kStall = 1.0;
#endif

struct Slowest {
    std::mutex mutex;
    double seconds = 0;
    std::string call;
    void note(double s, const char* what)
    {
        std::lock_guard lock(mutex);
        if (s > seconds) {
            seconds = s;
            call = what;
        }
    }
};

TEST(EngineStress, ninePortsFromSeveralThreads_everyCallReturnsWithinASecond)
{
    const char* env = std::getenv("ORVANE_STRESS_SECONDS");
    const double seconds = env ? std::atof(env) : 60;
    const std::vector<std::string> files = {media("numbered2.264"), media("numbered.mp4"), media("alaw.mov"),
                                            media("long.264"), media("clip.ts"), media("numbered10.264")};
    NullTarget targets[kPorts];
    Slowest slowest;
    std::atomic<long> calls{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

    auto worker = [&](unsigned seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        while (std::chrono::steady_clock::now() < until) {
            const int view = pick(kPorts);
            const int port = kFirstPort + view;
            const int what = pick(12);
            const auto start = std::chrono::steady_clock::now();
            const char* name = "";
            switch (what) {
            case 0: name = "open"; QN_PLAY_OpenFile(port, files[static_cast<std::size_t>(pick(6))].c_str()); break;
            case 1: name = "play"; QN_PLAY_Play(port, qn::toWindow(&targets[view])); break;
            case 2: name = "pause"; QN_PLAY_Pause(port); break;
            case 3: name = "seekTo"; qn::seekTo(port, pick(200) / 10.0); break;
            case 4: name = "setPlayPos"; QN_PLAY_SetPlayPos(port, static_cast<float>(pick(101)) / 100.0f); break;
            case 5: name = "stepForward"; qn::stepForward(port); break;
            case 6: name = "stepBack"; qn::stepBack(port); break;
            case 7: name = "fast"; QN_PLAY_Fast(port); break;
            case 8: name = "slow"; QN_PLAY_Slow(port); break;
            case 9: name = "stop"; QN_PLAY_Stop(port); break;
            case 10: name = "close"; QN_PLAY_CloseFile(port); break;
            default: {
                name = "stats";
                qn::PortStats s;
                qn::portStats(port, s);
                QN_PLAY_GetPlayPos(port);
            }
            }
            slowest.note(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), name);
            ++calls;
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(20)));
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(worker, 1234u + static_cast<unsigned>(t));
    for (std::thread& t : threads)
        t.join();
    EXPECT_GT(calls.load(), 100);
    EXPECT_LT(slowest.seconds, kStall) << "the slowest call: " << slowest.call;
    std::printf("%ld calls, the slowest %s in %.3f s\n", calls.load(), slowest.call.c_str(), slowest.seconds);

    // A stage stalled by a lost wake-up answers calls but shows nothing more: every port, as
    // the calls left it (or opened again), still plays on to the end.
    for (int view = 0; view < kPorts; ++view) {
        const int port = kFirstPort + view;
        qn::PortStats s;
        if (!qn::portStats(port, s)) {
            ASSERT_TRUE(QN_PLAY_OpenFile(port, media("numbered10.264").c_str()));
        }
        qn::setUnpaced(port, true);
        QN_PLAY_Play(port, qn::toWindow(&targets[view]));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int view = 0; view < kPorts; ++view) {
        qn::PortStats s;
        while (qn::portStats(kFirstPort + view, s) && !s.ended && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(s.ended) << "port " << kFirstPort + view << " stalled at " << s.lastPts << " s";
    }
    for (int view = 0; view < kPorts; ++view) {
        QN_PLAY_CloseFile(kFirstPort + view);
        qn::detachTarget(&targets[view]);
    }
}

} // namespace
