// The bounded queue between two stages of a port (reader, decoders, presenter). Every item
// carries the generation it was made for; a jump (seek, stop) starts a new generation, and
// items of an older one are dropped as they reach the front, so the stage that is still
// working on the old one needs no handshake. The queue is full by count or by bytes,
// whichever comes first, and a full queue makes its producer wait. StageQueue itself has no
// lock (tests drive it directly); LinkQueue gives it its own lock and wakes the stages on
// either side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "wakeup.h"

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

// A StageQueue between two threads, under a lock of its own. A push wakes the consumer, a
// take or a clear the producer (and a clear the consumer too). clear() starts a generation:
// pushes for an older one are refused from then on, so that a stage finishing old work after
// a jump cannot fill the queue with it.
template <typename T>
class LinkQueue {
public:
    LinkQueue(std::size_t maxItems, std::size_t maxBytes, Wakeup& producer, Wakeup& consumer)
        : m_queue(maxItems, maxBytes), m_producer(producer), m_consumer(consumer)
    {
    }

    bool full() const
    {
        std::lock_guard lock(m_mutex);
        return m_queue.full();
    }

    // False, dropping the value, when it belongs to a generation before the queue's.
    bool push(T value, std::uint64_t gen, std::size_t bytes = 0)
    {
        {
            std::lock_guard lock(m_mutex);
            if (gen < m_gen)
                return false;
            m_queue.push(std::move(value), gen, bytes);
        }
        m_consumer.poke();
        return true;
    }

    // Pushes, then drops the oldest down to `keep` (its consumer is off meanwhile).
    void pushKeeping(T value, std::uint64_t gen, std::size_t bytes, std::size_t keep)
    {
        {
            std::lock_guard lock(m_mutex);
            if (gen < m_gen)
                return;
            m_queue.push(std::move(value), gen, bytes);
            m_queue.trim(keep);
        }
        m_consumer.poke();
    }

    // f(front, second) under the queue's lock: the first two items of `gen` (null where none).
    template <typename F>
    auto peek(std::uint64_t gen, F&& f)
    {
        std::lock_guard lock(m_mutex);
        const T* front = gen < m_gen ? nullptr : m_queue.front(gen);
        return f(front, front ? m_queue.second(gen) : nullptr);
    }

    // The front item when it belongs to `gen`.
    std::optional<T> take(std::uint64_t gen)
    {
        std::optional<T> value;
        {
            std::lock_guard lock(m_mutex);
            // A caller behind the queue's generation finds nothing, and drops nothing newer.
            if (gen < m_gen || !m_queue.front(gen))
                return value;
            value = m_queue.take();
        }
        m_producer.poke();
        return value;
    }

    // Empties the queue and refuses what comes for generations before `gen` from now on.
    void clear(std::uint64_t gen)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            m_gen = gen;
        }
        m_producer.poke();
        m_consumer.poke();
    }

private:
    mutable std::mutex m_mutex;  // taken after the port's control lock, before any Wakeup's
    StageQueue<T> m_queue;
    std::uint64_t m_gen = 0;
    Wakeup& m_producer;
    Wakeup& m_consumer;
};

} // namespace qn
