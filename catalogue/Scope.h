// The folder the catalogue's queries are limited to, as the range of paths under it.
#pragma once

#include <string>

namespace orvane::catalogue {

// Sorts after every path: the end of the range of all paths (the last character of UTF-8,
// which a server takes, where a byte 0xff would not be).
inline constexpr char kAfterEveryPath[] = "\xf4\x8f\xbf\xbf";

struct Scope {
    // The folder made absolute; empty: the whole catalogue.
    explicit Scope(const std::string& folder = {});
    std::string folder;
    std::string from;  // paths in scope sort in [from, to)
    std::string to = kAfterEveryPath;
};

} // namespace orvane::catalogue
