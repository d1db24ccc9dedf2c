// libFuzzer target: arbitrary bytes as a recording, through open, play without a window,
// a seek, and close. Any crash, hang or leak in the engine is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "qnengine.h"
#include "qnplay.h"

namespace {

// The input lives in a memory file, reached by a path like any recording.
const std::string& inputPath(int& fd)
{
    static int memfd = memfd_create("qnfuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(memfd);
    fd = memfd;
    return path;
}

bool ended(int port)
{
    qn::PortStats s;
    return !qn::portStats(port, s) || s.ended;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int kPort = 3;
    int fd = -1;
    const std::string& path = inputPath(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    if (QN_PLAY_OpenFile(kPort, path.c_str()) > 0) {
        qn::setUnpaced(kPort, true);
        QN_PLAY_Play(kPort, nullptr);
        for (int i = 0; i < 25 && !ended(kPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QN_PLAY_SetPlayPos(kPort, static_cast<float>(size % 101) / 100.0f);
        for (int i = 0; i < 25 && !ended(kPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QN_PLAY_GetPlayPos(kPort);
        QN_PLAY_Stop(kPort);
    }
    QN_PLAY_CloseFile(kPort);
    return 0;
}
