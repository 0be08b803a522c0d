// Reading a fuzz input front to back, and writing one the same way (the seed
// writer builds its inputs with ByteWriter, so both sides agree on layout).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace fuzzinput {

// Takes little-endian values and byte runs off the front of the input; past
// its end every value reads as 0 and every run is empty.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    template <typename T>
    T Take() {
        static_assert(std::is_integral<T>::value, "integers only");
        using Unsigned = typename std::make_unsigned<T>::type;
        Unsigned value = 0;
        for (size_t i = 0; i < sizeof(T) && m_pos < m_size; ++i)
            value = static_cast<Unsigned>(value | static_cast<Unsigned>(static_cast<Unsigned>(m_data[m_pos++]) << (8 * i)));
        return static_cast<T>(value);
    }

    // Up to `count` bytes, as many as are left.
    std::vector<uint8_t> TakeBytes(size_t count) {
        const size_t n = std::min(count, Remaining());
        std::vector<uint8_t> bytes(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return bytes;
    }

    // Fills `out` from the input; bytes past the input's end become 0.
    void TakeInto(void* out, size_t size) {
        const size_t n = std::min(size, Remaining());
        if (n != 0) std::memcpy(out, m_data + m_pos, n);
        if (n < size) std::memset(static_cast<uint8_t*>(out) + n, 0, size - n);
        m_pos += n;
    }

    const uint8_t* Position() const { return m_data + m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    bool Empty() const { return m_pos >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

class ByteWriter {
public:
    template <typename T>
    ByteWriter& Put(T value) {
        static_assert(std::is_integral<T>::value, "integers only");
        using Unsigned = typename std::make_unsigned<T>::type;
        const auto bits = static_cast<Unsigned>(value);
        for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    ByteWriter& PutBytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
    ByteWriter& PutBytes(const std::vector<uint8_t>& data) { return PutBytes(data.data(), data.size()); }

    std::vector<uint8_t> bytes;
};

// Stops the fuzzer with a message the crash report shows.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzzinput

#define FUZZ_CHECK(condition)                                                             \
    do {                                                                                  \
        if (!(condition)) ::fuzzinput::Fail(#condition " (" __FILE__ ":" FUZZ_LINE_ ")"); \
    } while (0)
#define FUZZ_LINE_ FUZZ_STRINGIFY_(__LINE__)
#define FUZZ_STRINGIFY_(x) FUZZ_STRINGIFY2_(x)
#define FUZZ_STRINGIFY2_(x) #x
