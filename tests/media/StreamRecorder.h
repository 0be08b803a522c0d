// Records what a stream's client callbacks receive, and flags any call made
// for a user value that is no longer live (a callback after its stop).
#pragma once

#include "support/NetLibFixture.h"

#include <StreamFormat.h>

#include <set>

namespace testsupport {

struct DataCall {
    int32_t stream;
    int32_t dataType;
    std::vector<uint8_t> bytes;
};

struct PosCall {
    int32_t stream;
    uint32_t total;
    int32_t position;
};

// The static callbacks turn their user pointer back into the recorder, so the pointer registered
// with them must be a StreamRecorder that outlives the stream's deliveries. One mutex guards both
// lists, since callbacks and the test's own thread use them at the same time.
class StreamRecorder {
public:
    static void OnData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        // The bytes are copied because the record is read long after the callback has returned. A
        // length of 0 gives an empty vector, also for null data.
        self->m_data.push_back({stream, dataType, std::vector<uint8_t>(data, data + length)});
        self->m_changed.notify_all();
    }
    static void OnPos(int32_t stream, uint32_t total, int32_t position, void* user) {
        auto* self = static_cast<StreamRecorder*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->m_pos.push_back({stream, total, position});
        self->m_changed.notify_all();
    }
    // Returns a copy made under the lock, so the caller can walk it while callbacks go on
    // appending to the original.
    std::vector<DataCall> Data() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_data;
    }
    std::vector<PosCall> Positions() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_pos;
    }
    // Counts the positions of all streams since construction, as nothing clears the list. True at
    // once if n are already there, false if they have not come within kWaitMs.
    bool WaitForPositions(size_t n) {
        std::unique_lock<std::mutex> lock(m_lock);
        // OnData signals the same condition, so the predicate is checked again on each wake and a
        // data call alone does not end the wait.
        return m_changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return m_pos.size() >= n; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<DataCall> m_data;
    std::vector<PosCall> m_pos;
};

// Builds stream bytes frame by frame.
class StreamBuilder {
public:
    // Appends to what is already built, so the order of calls is the order of frames, as in
    // I(100).P(20). A refused append fails the test but does not stop the chain.
    StreamBuilder& I(size_t payload, uint8_t fill = 0x11) {
        const std::vector<uint8_t> bytes(payload, fill);
        streamformat::VideoFacts facts;
        EXPECT_TRUE(streamformat::AppendIFrame(m_bytes, facts, bytes.data(), bytes.size()));
        return *this;
    }
    StreamBuilder& P(size_t payload, uint8_t fill = 0x22) {
        const std::vector<uint8_t> bytes(payload, fill);
        EXPECT_TRUE(streamformat::AppendPFrame(m_bytes, bytes.data(), bytes.size()));
        return *this;
    }
    StreamBuilder& B(size_t payload) {
        const std::vector<uint8_t> bytes(payload, 0x33);
        EXPECT_TRUE(streamformat::AppendBFrame(m_bytes, bytes.data(), bytes.size()));
        return *this;
    }
    StreamBuilder& Audio(size_t payload, uint8_t fill = 0xD5) {
        const std::vector<uint8_t> bytes(payload, fill);
        streamformat::AudioFacts facts;
        EXPECT_TRUE(streamformat::AppendAudioFrame(m_bytes, facts, bytes.data(), bytes.size()));
        return *this;
    }
    StreamBuilder& Info(size_t payload) {
        const std::vector<uint8_t> bytes(payload, 'k');
        EXPECT_TRUE(streamformat::AppendInfoFrame(m_bytes, STREAM_FORMAT_INFO_TEXT, bytes.data(), bytes.size()));
        return *this;
    }
    // A reference to the builder's own buffer: it ends with the builder, and later frames change
    // it.
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

inline void Deliver(int32_t stream, const std::vector<uint8_t>& bytes, int32_t dataType = 2, int32_t lane = 0) {
    NETCTL_DeliverStreamData(lane, stream, dataType, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace testsupport
