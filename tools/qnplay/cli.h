// qnplay's command line: every command's words and options declared on one CLI11 parser. A
// command whose words do not parse prints its own usage on stderr and ends with 2; -h or
// --help prints it on stdout and ends with 0.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "number.h"

namespace qnplay {

// The commands qnplay knows, each with what runs it and its usage.
class Commands {
public:
    using Usage = int (*)(std::FILE* to);  // prints a usage on `to` and returns 2

    explicit Commands(Usage usage);

    // Declares `name`; `run` gives its exit status once its words parsed, `usage` (else the
    // tool's) is printed when they do not.
    CLI::App& add(const std::string& name, std::function<int()> run, Usage usage = nullptr);
    // The exit status of the command named by argv.
    int run(int argc, char** argv);

private:
    struct Command {
        CLI::App* app;
        std::function<int()> run;
        Usage usage;
    };
    CLI::App m_app;
    Usage m_usage;
    std::vector<Command> m_commands;
};

// A word (a name without dashes) or an option of `command`, read by readNumber.
template <typename T>
CLI::Option* addNumber(CLI::App& command, const std::string& name, T& into, T low, T high)
{
    return command.add_option_function<std::string>(name, [&into, low, high, name](const std::string& text) {
        if (!readNumber(text, low, high, into))
            throw CLI::ValidationError(name, text);
    });
}

// The largest coordinate or size of a region, in a picture's pixels.
constexpr int kMaxPixel = 1 << 16;

// A region as the words X Y W H of `command`, each 0..kMaxPixel.
template <typename Region>
void addRegion(CLI::App& command, Region& r)
{
    addNumber(command, "X", r.x, 0, kMaxPixel)->required();
    addNumber(command, "Y", r.y, 0, kMaxPixel)->required();
    addNumber(command, "W", r.width, 0, kMaxPixel)->required();
    addNumber(command, "H", r.height, 0, kMaxPixel)->required();
}

// --min-share P: the smallest changed share of the region that counts, above 0 and at most 1.
inline CLI::Option* addMinShare(CLI::App& command, double& share)
{
    return addNumber(command, "--min-share", share, std::numeric_limits<double>::denorm_min(), 1.0);
}

// Says so when the region of a search has no area; the exit status then, else 0.
int regionWithoutArea(int width, int height);

// Where a command finds its catalogue: DIR_OR_DB, a folder (indexed first into --db DB, or
// into the default catalogue) or a catalogue's file or a server's URI.
struct CatalogueSource {
    std::string where;
    std::string db;
    std::string site;  // by name; empty: the folder's, or the catalogue's one
};

// DIR_OR_DB as a word of `command`, its --db DB and --site NAME options.
void addCatalogueSource(CLI::App& command, CatalogueSource& source);

} // namespace qnplay
