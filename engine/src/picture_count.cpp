/*
 * Measures a file's length on a background thread with indexFile, and publishes it under m_mutex
 * only if the scan ends without error and above zero; until then seconds() is empty.
 */
#include "picture_count.h"

#include "index_scan.h"

namespace qn {

PictureCount::PictureCount(std::string path)
{
    m_thread = std::thread([this, path = std::move(path)] {
        try {
            const FileIndex index = indexFile(path.c_str(), &m_cancel);
            if (index.error.empty() && index.seconds > 0) {
                std::lock_guard lock(m_mutex);
                m_seconds = index.seconds;
            }
        } catch (...) {
            // No count: the estimate stays.
        }
        m_running = false;
    });
}

PictureCount::~PictureCount() { stop(); }

std::optional<double> PictureCount::seconds() const
{
    std::lock_guard lock(m_mutex);
    return m_seconds;
}

void PictureCount::stop()
{
    m_cancel = true;
    // Lets one caller at a time test and join; a later one, such as the destructor, finds nothing
    // joinable.
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace qn
