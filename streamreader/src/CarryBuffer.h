// Bytes of a frame that straddles chunks. Grows as needed and never shrinks,
// so a warmed-up parser allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

class CarryBuffer {
public:
    const uint8_t* Data() const { return m_bytes.get(); }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }

    void Clear() { m_size = 0; }

    // Makes room for `capacity` bytes in all (throws std::bad_alloc).
    void Reserve(size_t capacity) {
        if (capacity <= m_capacity) return;
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        if (m_size != 0) std::memcpy(bigger.get(), m_bytes.get(), m_size);
        m_bytes = std::move(bigger);
        m_capacity = capacity;
    }

    void Append(const uint8_t* bytes, size_t count) {
        if (count == 0) return;
        if (m_size + count > m_capacity) Reserve(m_size + count > 2 * m_capacity ? m_size + count : 2 * m_capacity);
        std::memcpy(m_bytes.get() + m_size, bytes, count);
        m_size += count;
    }

    void Assign(const uint8_t* bytes, size_t count) {
        Clear();
        Append(bytes, count);
    }

    // Drops the first `count` bytes.
    void EraseFront(size_t count) {
        if (count >= m_size) {
            m_size = 0;
            return;
        }
        std::memmove(m_bytes.get(), m_bytes.get() + count, m_size - count);
        m_size -= count;
    }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
