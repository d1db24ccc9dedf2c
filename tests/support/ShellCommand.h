// Runs shell commands for the tests that drive the command-line tools or check files with the
// ffmpeg command: what they print, with their exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvane::testing {

// Runs `cmd`, handing what it prints to `take` in pieces of `size` bytes, the last one maybe
// shorter; its exit status, -1 when it did not run or did not end by itself.
inline int run(const std::string& cmd, std::size_t size, const std::function<void(const char*, std::size_t)>& take)
{
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return -1;
    std::vector<char> buf(size);
    for (std::size_t n; (n = std::fread(buf.data(), 1, size, pipe)) > 0;)
        take(buf.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Output {
    int status = -1;
    std::string out;
};

inline Output run(const std::string& cmd)
{
    Output o;
    o.status = run(cmd, 4096, [&](const char* bytes, std::size_t n) { o.out.append(bytes, n); });
    return o;
}

// What `cmd` prints, without its trailing newlines and spaces.
inline std::string output(const std::string& cmd)
{
    std::string text = run(cmd).out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// ffprobe's entries of a file, as comma-separated values, one line each.
inline std::string probe(const std::string& path, const char* entries, const char* streams = nullptr)
{
    return output(std::string("ffprobe -v error ") + (streams ? std::string("-select_streams ") + streams + " " : "") +
                  "-show_entries " + entries + " -of csv=p=0 '" + path + "'");
}

} // namespace orvane::testing
