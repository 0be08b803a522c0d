// Live streams, playback and downloads. A start that a script answers files
// the scripted handle with the callbacks given; otherwise the simulated
// device streams: the stream is filed under a fresh handle and a StreamPump
// delivers its media. Stopping ends the deliveries and the pump. Handles count
// up, or with handle reuse on the lowest free one is taken (DeliverySettings).
#pragma once

#include "StreamTable.h"

#include <NetSDK.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace netsdk {

class DeliverySettings;
class DeliveryTargets;
class LoginTable;
class StreamPumps;
struct PumpSetup;
struct StreamRecord;

class StreamOperations {
public:
    StreamOperations(DeliveryTargets& targets, const LoginTable& logins, StreamPumps& pumps,
                     const DeliverySettings& settings);

    // Start operations: `scripted` replaces the simulated result; a result
    // above 0 is the stream handle, filed with the callbacks given.
    int32_t StartLive(int32_t login, const LiveClientInfo* info, std::optional<int32_t> scripted);
    int32_t PlayBackByFile(int32_t login, const NetFileRecord* file, NetStreamPosCallback onPos,
                           NetStreamDataCallback onData, void* user, std::optional<int32_t> scripted);
    int32_t DownloadByFileStream(int32_t login, const NetFileRecord* file, NetStreamPosCallback onPos,
                                 NetStreamRecordCallback onData, void* user, std::optional<int32_t> scripted);
    int32_t PlayBackByTime(int32_t login, const NetFindCondition* condition, NetStreamDataCallback onData,
                           void* dataUser, NetStreamPosCallback onPos, void* posUser,
                           std::optional<int32_t> scripted);
    // The library-side download (not scripted here: a script answers it whole).
    int32_t DownloadByFile(int32_t login, const NetFileRecord* file, const char* fileName,
                           NetDownloadPosCallback callback, void* user);

    // A nonzero result files the callback for an open live stream.
    int32_t SetLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user,
                                std::optional<int32_t> scripted);

    // Ending operations end the deliveries whatever the result, and return
    // once the stream's deliveries in progress have returned.
    int32_t StopLive(int32_t stream, std::optional<int32_t> scripted);
    int32_t DelLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user,
                                std::optional<int32_t> scripted);
    int32_t StopPlayBack(int32_t stream, std::optional<int32_t> scripted);

    // A command for a simulated playback or download; 0 for any other stream.
    int32_t PlayBackControl(int32_t stream, int32_t command, int32_t value);

    // Ends every simulated stream (the library is cleaned up).
    void EndSimulations();
    // Ends every simulated stream and issues handles from 1 again.
    void Reset();

private:
    // Files the record under a fresh handle and starts its simulation: the
    // handle, or NETSDK_DEVICE_BUSY.
    int32_t StartSimulated(const StreamRecord& record, PumpSetup setup);
    // Under m_handleLock.
    int32_t FileNewStream(const StreamRecord& record);
    // Withdraws the stream and takes its pump out in one step, then waits for
    // its deliveries and ends the pump; the handle is free once this returns.
    bool EndStream(int32_t stream, StreamFamily family);

    DeliveryTargets& m_targets;
    const LoginTable& m_logins;
    StreamPumps& m_pumps;
    const DeliverySettings& m_settings;

    // Guards the handles below and makes filing a stream with starting its
    // pump, and withdrawing a stream with taking its pump out, one step each:
    // starts and stops run on any client thread.
    std::mutex m_handleLock;
    int32_t m_nextHandle = 1;
    std::map<int32_t, int> m_stopping;  // handles whose stop has not returned: not reused yet
    uint64_t m_nextSerial = 1;  // of the simulated streams' records
};

}  // namespace netsdk
