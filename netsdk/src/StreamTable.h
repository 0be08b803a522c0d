// The open streams by handle, with the callbacks their deliveries go to. Not
// guarded itself: DeliveryTargets holds it under its lock.
#pragma once

#include <NetSDK.h>

#include <cstdint>
#include <unordered_map>

namespace netsdk {

enum class StreamKind { Live, Playback, Download };

// Which stop operation ends a stream: live stop, or playback/download stop.
enum class StreamFamily { Live, Recorded };

struct StreamRecord {
    StreamKind kind = StreamKind::Live;
    int32_t login = 0;
    NetStreamDataCallback onData = nullptr;      // live (after 18) and playback
    void* dataUser = nullptr;
    NetStreamRecordCallback onRecord = nullptr;  // streamed download
    void* recordUser = nullptr;
    NetStreamPosCallback onPos = nullptr;        // playback and download
    void* posUser = nullptr;
    NetDownloadPosCallback onFileProgress = nullptr;  // library-side download
    void* fileProgressUser = nullptr;
    // Which simulated stream holds the handle (0 for a scripted one): with
    // handle reuse, a stopped stream's thread must not find its successor.
    uint64_t serial = 0;

    bool BelongsTo(StreamFamily family) const;
};

class StreamTable {
public:
    // Files the stream, replacing an entry with the same handle.
    void Put(int32_t stream, const StreamRecord& record);
    StreamRecord* Find(int32_t stream);
    // Removes the stream if it belongs to `family`; true when removed.
    bool Remove(int32_t stream, StreamFamily family);
    void Clear();

private:
    std::unordered_map<int32_t, StreamRecord> m_streams;
};

}  // namespace netsdk
