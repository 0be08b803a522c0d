/*
 * Replaces the process's malloc family and operator new and delete with versions that note a
 * request in shared atomics and pass it on to glibc. StartCountingAllocations zeroes those tallies
 * and opens the window; StopCountingAllocations closes it and returns a copy. Outside a window
 * requests go through uncounted, and frees are never counted.
 */
#include "CountingAllocator.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
// Calling glibc's own entry points keeps the replacements below from calling themselves, and keeps
// operator new from being counted a second time in malloc.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Constant-initialised: allocations can come before any constructor runs.
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_bytes{0};
std::atomic<size_t> g_sizes[bench::AllocationCount::kSizesKept];

inline void Count(size_t size) {
    if (!g_counting.load(std::memory_order_relaxed)) return;
    // fetch_add returns the total before this request, so racing threads get different indexes:
    // the first allocation gets 0 and fills g_sizes[0], the ninth gets 8 and adds to the totals
    // only.
    const uint64_t index = g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    if (index < bench::AllocationCount::kSizesKept) g_sizes[index].store(size, std::memory_order_relaxed);
}

void* NewOrThrow(size_t size) {
    Count(size);
    // operator new must return a non-null pointer even for size 0, so one byte is requested, while
    // the tally records the 0 asked for.
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void* AlignedNewOrThrow(size_t size, std::align_val_t alignment) {
    Count(size);
    if (void* p = __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace bench {

std::string AllocationCount::SizesText() const {
    std::string text;
    for (size_t i = 0; i < kSizesKept && i < allocations; ++i) {
        if (!text.empty()) text += ' ';
        text += std::to_string(sizes[i]);
    }
    if (allocations > kSizesKept) text += " ...";
    return text.empty() ? "none" : text;
}

void StartCountingAllocations() {
    g_allocations.store(0);
    g_bytes.store(0);
    for (auto& size : g_sizes) size.store(0);
    // Opened last, so that the zeroing above cannot wipe out what the new window has counted.
    g_counting.store(true);
}

AllocationCount StopCountingAllocations() {
    g_counting.store(false);
    AllocationCount count;
    count.allocations = g_allocations.load();
    count.bytes = g_bytes.load();
    for (size_t i = 0; i < AllocationCount::kSizesKept; ++i) count.sizes[i] = g_sizes[i].load();
    return count;
}

}  // namespace bench

// ---- The C allocator -------------------------------------------------------

extern "C" {

void* malloc(size_t size) {
    Count(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    Count(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    // Counts the whole new size, not the growth: going from 100 to 150 bytes adds 150.
    Count(size);
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(size_t alignment, size_t size) {
    Count(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    Count(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    // With 8-byte pointers, 12 fails the first test; 24 passes it, but 24 & 23 is 16, so it is
    // refused too, before anything is counted.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    Count(size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

// ---- operator new and delete -------------------------------------------------

void* operator new(size_t size) { return NewOrThrow(size); }
void* operator new[](size_t size) { return NewOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    Count(size);
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    Count(size);
    return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(size_t size, std::align_val_t alignment) { return AlignedNewOrThrow(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return AlignedNewOrThrow(size, alignment); }

// The forms of new above take memory from __libc_malloc or __libc_memalign, and __libc_free
// accepts both, so the deletes can ignore size and alignment.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
