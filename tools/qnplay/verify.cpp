// Checks an export against the manifest beside it, one line per finding.
#include "verify.h"

#include <cstdio>
#include <string>
#include <vector>

#include "qnevidence.h"

namespace qnplay {

int verify(const char* out)
{
    std::vector<std::string> report;
    const bool ok = qn::verifyExport(out, report);
    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
    std::printf("%s: %s\n", out, ok ? "verified" : "DOES NOT AGREE with its manifest");
    return ok ? 0 : 1;
}

} // namespace qnplay
