// The operations of the library by ordinal, as scripts and the journal name
// them.
#pragma once

#include <cstdint>

namespace netsdk {

enum Ordinal : int32_t {
    kInit = 1,
    kCleanup = 2,
    kSetConnectTime = 4,
    kLogin = 6,
    kLogout = 7,
    kSetMessageCallback = 8,
    kStartMessageChannel = 9,
    kStopMessageChannel = 10,
    kGetConfig = 11,
    kSetConfig = 12,
    kStartLive = 15,
    kStopLive = 16,
    kSetLiveDataCallback = 18,
    kDelLiveDataCallback = 20,
    kFindFile = 22,
    kPlayBackByFile = 24,
    kDownloadByFileStream = 25,
    kPlayBackByTime = 27,
    kStopPlayBack = 28,
    kPlayBackControl = 29,
    kDownloadByFile = 30,
    kPtzControl = 38,
    kSearchDevice = 40,
};

// True for the ordinal of one of the library's operations.
bool IsOperation(int32_t ordinal);

// True for the operations whose scripts may be limited to one command.
bool TakesCommand(int32_t ordinal);

// The operation's name without prefix, or "?" for an unknown ordinal.
const char* OperationName(int32_t ordinal);

}  // namespace netsdk
