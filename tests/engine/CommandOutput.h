// What shell commands print, for tests that check files with the ffmpeg command.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace qntest {

struct PipeCloser {
    void operator()(std::FILE* f) const { pclose(f); }
};

// What a shell command prints, trimmed.
inline std::string output(const std::string& command)
{
    std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::string text;
    char buf[4096];
    while (pipe && std::fgets(buf, sizeof buf, pipe.get()))
        text += buf;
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

} // namespace qntest
