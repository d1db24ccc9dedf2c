#include "picture_count.h"

#include <algorithm>

#include "media/index_scan.h"

namespace qn {

PictureCount::PictureCount(std::string path)
{
    m_thread = std::thread([this, path = std::move(path)] {
        try {
            FileIndex index = indexFile(path.c_str(), &m_cancel);
            if (index.error.empty() && index.seconds > 0) {
                std::lock_guard lock(m_mutex);
                m_seconds = index.seconds;
                m_keyframes = std::move(index.keyframes);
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

std::optional<double> PictureCount::keyframeTime(std::int64_t pos) const
{
    std::lock_guard lock(m_mutex);
    const auto at = std::lower_bound(m_keyframes.begin(), m_keyframes.end(), pos,
                                     [](const IndexedKeyframe& k, std::int64_t p) { return k.pos < p; });
    if (at == m_keyframes.end() || at->pos != pos)
        return std::nullopt;
    return at->seconds;
}

void PictureCount::stop()
{
    m_cancel = true;
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace qn
