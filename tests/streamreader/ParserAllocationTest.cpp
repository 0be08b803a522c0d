// A warmed-up parser allocates nothing per chunk or frame. Counts every
// operator new of the process (the module's included) while a stream runs
// through a parser a second time.
#include "ParserDriver.h"
#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// Feeds `bytes` in chunks of the sizes given, cycling through them.
void RunThrough(void* parser, const std::vector<uint8_t>& bytes, const std::vector<size_t>& sizes) {
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); ++i) {
        const size_t length = std::min(sizes[i % sizes.size()], bytes.size() - at);
        ASSERT_EQ(0, STREAM_PARSER_InputData(parser, bytes.data() + at, static_cast<uint32_t>(length)));
        while (STREAM_PARSER_GetNextFrame(parser) != nullptr) {
        }
        at += length;
    }
}

TEST(ParserAllocationTest, NoAllocationOnceWarmedUp) {
    StreamBuilder stream(2);
    for (int gop = 0; gop < 4; ++gop) {
        stream.IFrame(streamformat::VideoFacts{}, 90000);
        for (int p = 0; p < 20; ++p) stream.PFrame(3000 + 100 * p).Audio(streamformat::AudioFacts{}, 320);
        stream.RandomGarbage(30);
    }
    void* parser = STREAM_PARSER_Create(0, 1);
    ASSERT_NE(nullptr, parser);
    const std::vector<size_t> sizes = {1, 7, 65536, 300, 13, 100000, 4096};
    RunThrough(parser, stream.bytes, sizes);  // warm-up

    g_allocations = 0;
    g_counting = true;
    RunThrough(parser, stream.bytes, sizes);
    g_counting = false;
    EXPECT_EQ(0u, g_allocations.load());
    STREAM_PARSER_Destroy(parser);
}

}  // namespace
