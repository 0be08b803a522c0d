// Collects what a simulated stream delivers: the bytes in order, the chunk
// boundaries and data types, and the position reports. A test may hook each
// chunk (to pause, seek or stop from inside the callback) and wait for an
// amount of data with a bound.
#pragma once

#include "NetSdkFixture.h"

#include <functional>
#include <set>
#include <thread>
#include <utility>

namespace netsdktest {

class StreamCollector {
    template <typename Condition>
    bool Wait(Condition condition) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), condition);
    }
    template <typename Read>
    auto Locked(Read read) {
        std::lock_guard<std::mutex> guard(m_lock);
        return read();
    }

public:
    struct Position {
        uint32_t total;
        int64_t done;
    };

    // Called after each chunk is recorded, on the delivering thread, with
    // the number of chunks so far; set before the stream starts.
    std::function<void(int32_t stream, size_t chunks)> afterChunk;
    // Called after each position report is recorded, on the delivering thread.
    std::function<void(int64_t done)> afterReport;
    // Bytes beyond this are not kept (an endless live stream).
    size_t keepAtMost = SIZE_MAX;

    static int32_t OnData(int32_t stream, int32_t type, const uint8_t* data, uint32_t length, void* user) {
        static_cast<StreamCollector*>(user)->Chunk(stream, type, data, length);
        return 1;
    }
    static int32_t OnChunk(int32_t stream, const StreamDataChunk* chunk, void* user) {
        static_cast<StreamCollector*>(user)->Chunk(stream, chunk->dataType, chunk->data, chunk->length);
        return 1;
    }
    static int32_t OnPos(int32_t, uint32_t total, uint32_t done, void* user) {
        static_cast<StreamCollector*>(user)->Report(total, done);
        return 1;
    }
    static void OnFileProgress(int32_t, uint32_t total, int32_t done, void* user) {
        static_cast<StreamCollector*>(user)->Report(total, done);
    }

    bool WaitForBytes(size_t count) {
        return Wait([&] { return m_bytes.size() >= count; });
    }
    bool WaitForChunks(size_t count) {
        return Wait([&] { return m_chunks.size() >= count; });
    }
    bool WaitForDone(int64_t done) {
        return Wait([&] { return !m_positions.empty() && m_positions.back().done == done; });
    }

    std::vector<uint8_t> Bytes() { return Locked([&] { return m_bytes; }); }
    std::vector<size_t> Chunks() { return Locked([&] { return m_chunks; }); }
    std::set<int32_t> DataTypes() { return Locked([&] { return m_types; }); }
    std::set<std::thread::id> Threads() { return Locked([&] { return m_threads; }); }
    std::vector<Position> Positions() { return Locked([&] { return m_positions; }); }
    size_t ChunkCount() { return Locked([&] { return m_chunks.size(); }); }

private:
    void Chunk(int32_t stream, int32_t type, const uint8_t* data, uint32_t length) {
        size_t chunks = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const size_t keep = std::min<size_t>(length, keepAtMost - std::min(keepAtMost, m_bytes.size()));
            m_bytes.insert(m_bytes.end(), data, data + keep);
            m_chunks.push_back(length);
            m_types.insert(type);
            m_threads.insert(std::this_thread::get_id());
            chunks = m_chunks.size();
        }
        m_changed.notify_all();
        if (afterChunk) afterChunk(stream, chunks);
    }
    void Report(uint32_t total, int64_t done) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_positions.push_back({total, done});
        }
        m_changed.notify_all();
        if (afterReport) afterReport(done);
    }

    std::mutex m_lock;  // guards everything below, written on the stream's thread, read by the test
    std::condition_variable m_changed;
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_chunks;
    std::set<int32_t> m_types;
    std::set<std::thread::id> m_threads;
    std::vector<Position> m_positions;
};

}  // namespace netsdktest
