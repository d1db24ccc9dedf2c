// The extensions of the recordings the engine opens, for choosers and folder listings.
#include "qnmedia.h"

namespace qn {

const std::vector<std::string>& recordingExtensions()
{
    static const std::vector<std::string> extensions = {"264", "h264", "h265", "dat", "mp4",
                                                        "mkv", "mov",  "ts",   "mpg"};
    return extensions;
}

} // namespace qn
