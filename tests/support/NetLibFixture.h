// Test fixture: a fresh network library and a fresh, initialised adapter for
// every test, and small helpers to read the network library's journal.
#pragma once

#include <NetSDK.h>
#include <NetSDKControl.h>
#include <pexa_adapter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

constexpr int kWaitMs = 60000;  // generous bound for anything a test waits for

// Polls `condition` until it holds or the bound passes.
template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::vector<NetJournalEntry> JournalOf(int32_t ordinal) {
    std::vector<NetJournalEntry> calls;
    const int32_t count = NETCTL_JournalCount();
    NetJournalEntry entry;
    for (int32_t i = 0; i < count; ++i)
        if (NETCTL_JournalGet(i, &entry) && entry.ordinal == ordinal) calls.push_back(entry);
    return calls;
}

inline std::vector<int32_t> JournalOrdinals() {
    std::vector<int32_t> ordinals;
    const int32_t count = NETCTL_JournalCount();
    NetJournalEntry entry;
    for (int32_t i = 0; i < count; ++i)
        if (NETCTL_JournalGet(i, &entry)) ordinals.push_back(entry.ordinal);
    return ordinals;
}

inline void ScriptOut(int32_t ordinal, int32_t result, const void* out, uint32_t size, int32_t times = 1) {
    NetScript script{};
    script.ordinal = ordinal;
    script.command = NETCTL_ANY_COMMAND;
    script.times = times;
    script.result = result;
    script.out = out;
    script.outSize = size;
    NETCTL_Script(&script);
}

// A latch-like counter that tests wait on with a bound.
class Counter {
public:
    void Add(int n = 1) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_value += n;
        m_changed.notify_all();
    }
    int Value() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_value;
    }
    bool WaitFor(int target) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_value >= target; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_value = 0;
};

class NetLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pexa_UnInitSDK();
        NETCTL_Reset();
        ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
        NETCTL_JournalClear();
    }
    void TearDown() override {
        NETCTL_WaitIdle(kWaitMs);
        Pexa_UnInitSDK();
        NETCTL_Reset();
    }
    static constexpr int32_t kAdapterId = 42;
};

}  // namespace testsupport
