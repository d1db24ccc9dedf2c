// libFuzzer target: arbitrary bytes as a recording, through open, play without a window, a
// seek, speed steps, pause and resume, and close. The bytes' own hash picks the seek and the
// steps, so that the corpus explores both. Any crash, hang or leak in the engine is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "qnplay.h"
#include "qnplayer.h"
#include "qntesting.h"

namespace {

constexpr int kPort = 3;

// The input lives in a memory file, reached by a path like any recording.
const std::string& inputPath(int& fd)
{
    static int memfd = memfd_create("qnfuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(memfd);
    fd = memfd;
    return path;
}

bool ended()
{
    qn::PortStats s;
    return !qn::portStats(kPort, s) || s.ended;
}

// Lets the port's threads work for up to `ms` milliseconds, less when the file ended.
void run(int ms)
{
    for (int i = 0; i < ms && !ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::uint32_t hash(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; i += 1 + size / 4096)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int fd = -1;
    const std::string& path = inputPath(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    if (QN_PLAY_OpenFile(kPort, path.c_str()) > 0) {
        const std::uint32_t h = hash(data, size);
        // Half the inputs play paced, decoding keyframes only at the fast steps.
        const bool paced = h & 1;
        qn::setUnpaced(kPort, !paced);
        qn::forceKeyframesOnly(kPort, paced);
        QN_PLAY_Play(kPort, nullptr);
        run(5);
        QN_PLAY_SetPlayPos(kPort, static_cast<float>(h % 101) / 100.0f);
        for (unsigned i = 0; i < (h >> 8) % 6; ++i)
            (h >> (16 + i)) & 1 ? QN_PLAY_Fast(kPort) : QN_PLAY_Slow(kPort);
        run(5);
        QN_PLAY_Pause(kPort);
        QN_PLAY_SetPlayPos(kPort, static_cast<float>((h >> 4) % 101) / 100.0f);
        QN_PLAY_Fast(kPort);
        QN_PLAY_Play(kPort, nullptr);
        run(5);
        QN_PLAY_GetPlayPos(kPort);
        QN_PLAY_Stop(kPort);
    }
    QN_PLAY_CloseFile(kPort);
    return 0;
}
