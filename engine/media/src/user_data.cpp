// Where the user's own files live, after the XDG base directory rule.
#include "qnmedia.h"

#include <cstdlib>
#include <filesystem>

namespace qn {

std::string userDataFolder()
{
    namespace fs = std::filesystem;
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    if (data && *data == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local/share";
    else
        base = ".";
    return (base / "orvane").string();
}

} // namespace qn
