// A freshly reset network library for every test, and the small tools the
// tests share: a gate that callbacks block on, a counter to wait on, a
// recorder of deliveries and a temporary device file.
#pragma once

#include <NetSDK.h>
#include <NetSDKControl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace netsdktest {

constexpr int kWaitMs = 60000;  // generous bound for anything a test waits for

// Polls `condition` until it holds or the bound passes.
template <typename Condition>
bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A count that tests wait on with a bound.
class Counter {
public:
    void Add() {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_value;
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
    std::mutex m_lock;  // guards the count between delivering threads and the test
    std::condition_variable m_changed;
    int m_value = 0;
};

// Closed until opened; callbacks wait on it to stay "in progress".
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool Pass() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_open; });
    }

private:
    std::mutex m_lock;  // guards the open flag between the test and waiting callbacks
    std::condition_variable m_changed;
    bool m_open = false;
};

// One delivery as a callback of the library saw it.
struct Delivery {
    char kind = '?';  // 'd' disconnect, 'm' message, 's' stream data, 'r' record chunk, 'p' position
    int32_t target = 0;
    int32_t value = 0;  // port or data type
    uint32_t total = 0, done = 0;
    std::vector<uint8_t> bytes;
    bool nullData = false;
    void* user = nullptr;
};

// Records every delivery. Callbacks take a Tag as user value: the recorder's
// own `user`, or another Tag where a test tells two user values apart. While
// `holding` is set (before deliveries start), deliveries wait for `hold`.
class Recorder {
public:
    struct Tag {
        Recorder* recorder;
    };

    Tag self{this};
    void* user() { return &self; }
    Counter count;
    Counter entered;  // deliveries that have started
    Gate hold;
    bool holding = false;

    std::vector<Delivery> Deliveries() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_deliveries;
    }

    static void OnDisconnect(int32_t login, const char* address, int32_t port, void* user) {
        Delivery d{'d', login, port, 0, 0, {}, address == nullptr, user};
        if (address) d.bytes.assign(address, address + std::strlen(address));
        From(user).Record(std::move(d));
    }
    static bool OnMessage(int32_t login, const char* record, uint32_t length, void* user) {
        Delivery d{'m', login, 0, 0, 0, {}, record == nullptr, user};
        if (record) d.bytes.assign(record, record + length);
        From(user).Record(std::move(d));
        return true;
    }
    static int32_t OnData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length, void* user) {
        Delivery d{'s', stream, dataType, 0, 0, {}, data == nullptr, user};
        if (data) d.bytes.assign(data, data + length);
        From(user).Record(std::move(d));
        return 1;
    }
    static int32_t OnChunk(int32_t stream, const StreamDataChunk* chunk, void* user) {
        Delivery d{'r', stream, chunk->dataType, 0, 0, {}, chunk->data == nullptr, user};
        if (chunk->data) d.bytes.assign(chunk->data, chunk->data + chunk->length);
        From(user).Record(std::move(d));
        return 1;
    }
    static int32_t OnPos(int32_t stream, uint32_t total, uint32_t done, void* user) {
        From(user).Record(Delivery{'p', stream, 0, total, done, {}, false, user});
        return 1;
    }

private:
    static Recorder& From(void* user) { return *static_cast<Tag*>(user)->recorder; }

    void Record(Delivery d) {
        entered.Add();
        if (holding) hold.Pass();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_deliveries.push_back(std::move(d));
        }
        count.Add();
    }

    std::mutex m_lock;  // guards the deliveries, recorded on the lanes and read by the test
    std::vector<Delivery> m_deliveries;
};

// A device file in the temporary directory, removed with the object.
class TempDeviceFile {
public:
    explicit TempDeviceFile(const std::string& text) {
        static int files = 0;  // test threads only
        m_path = std::filesystem::temp_directory_path() /
                 ("netsdk-devices-" + std::to_string(::getpid()) + "-" + std::to_string(++files) + ".json");
        std::ofstream(m_path) << text;
    }
    ~TempDeviceFile() { std::filesystem::remove(m_path); }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

class NetSdkTest : public ::testing::Test {
protected:
    void SetUp() override { NETCTL_Reset(); }
    void TearDown() override {
        EXPECT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        NETCTL_Reset();
    }
};

}  // namespace netsdktest
