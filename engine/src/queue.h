// The bounded queue between two stages of a port (reader, decoders, presenter). Every item
// carries the generation it was made for; a jump (seek, stop) starts a new generation, and
// items of an older one are dropped as they reach the front, so the stage that is still
// working on the old one needs no handshake. The queue is full by count or by bytes,
// whichever comes first, and a full queue makes its producer wait. It has no lock of its own:
// the player's mutex guards it, and tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace qn {

template <typename T>
class StageQueue {
public:
    StageQueue(std::size_t maxItems, std::size_t maxBytes) : m_maxItems(maxItems), m_maxBytes(maxBytes) {}

    bool full() const { return m_items.size() >= m_maxItems || m_bytes >= m_maxBytes; }
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

    void push(T value, std::uint64_t gen, std::size_t bytes = 0)
    {
        m_bytes += bytes;
        m_items.push_back({std::move(value), gen, bytes});
    }

    // The item at the front once items of other generations are gone; null when none is left.
    T* front(std::uint64_t gen)
    {
        while (!m_items.empty() && m_items.front().gen != gen)
            popFront();
        return m_items.empty() ? nullptr : &m_items.front().value;
    }

    // The item behind the front, when it belongs to `gen`.
    T* second(std::uint64_t gen)
    {
        return m_items.size() > 1 && m_items[1].gen == gen ? &m_items[1].value : nullptr;
    }

    // Takes the front item; call after front() found one.
    T take()
    {
        T value = std::move(m_items.front().value);
        popFront();
        return value;
    }

    // Makes room by dropping the oldest items down to `keep` (a stage that is off).
    void trim(std::size_t keep)
    {
        while (m_items.size() > keep)
            popFront();
    }

    void clear()
    {
        m_items.clear();
        m_bytes = 0;
    }

private:
    struct Item {
        T value;
        std::uint64_t gen;
        std::size_t bytes;
    };
    void popFront()
    {
        m_bytes -= m_items.front().bytes;
        m_items.pop_front();
    }

    std::deque<Item> m_items;
    std::size_t m_bytes = 0;
    const std::size_t m_maxItems;
    const std::size_t m_maxBytes;
};

} // namespace qn
