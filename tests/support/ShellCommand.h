// Runs a shell command for the tests that drive the command-line tools, its standard output
// captured with its exit status.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace orvane::testing {

struct Output {
    int status = -1;
    std::string out;
};

inline Output run(const std::string& cmd)
{
    Output o;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe)
        return o;
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0;)
        o.out.append(buf.data(), n);
    const int status = pclose(pipe.release());
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

} // namespace orvane::testing
