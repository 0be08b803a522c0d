/*
 * Maps operation ordinals to names through one constant table. IsOperation and OperationName both
 * rest on the same linear search, so an ordinal without a row counts as unknown to both, while
 * TakesCommand tests its ordinals directly and does not consult the table.
 */
#include "Ordinals.h"

namespace netsdk {

namespace {

struct OperationInfo {
    int32_t ordinal;
    const char* name;
};

// A new ordinal needs a row here as well as its enum value, otherwise ScriptBook::Add ignores
// scripts for it and traces show "?".
constexpr OperationInfo kOperations[] = {
    {kInit, "Init"},
    {kCleanup, "Cleanup"},
    {kSetConnectTime, "SetConnectTime"},
    {kLogin, "Login"},
    {kLogout, "Logout"},
    {kSetMessageCallback, "SetMessageCallback"},
    {kStartMessageChannel, "StartMessageChannel"},
    {kStopMessageChannel, "StopMessageChannel"},
    {kGetConfig, "GetConfig"},
    {kSetConfig, "SetConfig"},
    {kStartLive, "StartLive"},
    {kStopLive, "StopLive"},
    {kSetLiveDataCallback, "SetLiveDataCallback"},
    {kDelLiveDataCallback, "DelLiveDataCallback"},
    {kFindFile, "FindFile"},
    {kPlayBackByFile, "PlayBackByFile"},
    {kDownloadByFileStream, "DownloadByFileStream"},
    {kPlayBackByTime, "PlayBackByTime"},
    {kStopPlayBack, "StopPlayBack"},
    {kPlayBackControl, "PlayBackControl"},
    {kDownloadByFile, "DownloadByFile"},
    {kPtzControl, "PTZControl"},
    {kSearchDevice, "SearchDevice"},
};

// Ordinals have gaps, so the value is compared and not used as an index: 3 has no row and gives
// null.
const OperationInfo* Find(int32_t ordinal) {
    for (const OperationInfo& info : kOperations)
        if (info.ordinal == ordinal) return &info;
    return nullptr;
}

}  // namespace

bool IsOperation(int32_t ordinal) { return Find(ordinal) != nullptr; }

bool TakesCommand(int32_t ordinal) {
    return ordinal == kGetConfig || ordinal == kSetConfig || ordinal == kPlayBackControl;
}

const char* OperationName(int32_t ordinal) {
    const OperationInfo* info = Find(ordinal);
    return info ? info->name : "?";
}

}  // namespace netsdk
