// Times on qnplay's command line: the clock form that cut and motion share.
#include "times.h"

#include <cstdio>

namespace qn {

double clockSeconds(const char* text)
{
    int h = 0, m = 0, used = 0;
    double s = 0;
    if (std::sscanf(text, "%d:%d:%lf%n", &h, &m, &s, &used) == 3 && !text[used] && h >= 0 && m >= 0 && m < 60 &&
        s >= 0 && s < 60)
        return h * 3600.0 + m * 60.0 + s;
    return -1;
}

} // namespace qn
