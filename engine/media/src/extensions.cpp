// The extensions of the recordings the engine opens, for choosers and folder listings.
#include "qnmedia.h"

#include <algorithm>
#include <cctype>

namespace qn {

// Tells by the extension alone whether a file name looks like a recording, against one fixed list
// that is built on first use and shared by reference.
const std::vector<std::string>& recordingExtensions()
{
    static const std::vector<std::string> extensions = {"264", "h264", "h265", "dat", "mp4",
                                                        "mkv", "mov",  "ts",   "mpg"};
    return extensions;
}

bool hasRecordingExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "day.1/clip" has no extension.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
        return false;
    std::string ext = name.substr(dot + 1);
    // Taken as unsigned char because tolower is undefined for negative values, which non-ASCII
    // bytes can give.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::vector<std::string>& known = recordingExtensions();
    return std::find(known.begin(), known.end(), ext) != known.end();
}

} // namespace qn
