// The cores the process may use, for sizing threads: its affinity mask, which taskset, cgroups'
// cpusets and batch schedulers narrow, rather than the machine's count.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "qnmedia.h"

namespace qn {

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace qn
