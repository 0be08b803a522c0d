// The library's operations (NetSDK.h): each is journalled, answered by a
// script when one matches, and otherwise by the simulation.
#include "ExportedApi.h"

#include "CallGuard.h"
#include "LibraryCore.h"
#include "OperationCall.h"
#include "Ordinals.h"

#include <optional>

using namespace netsdk;

namespace {

// Narrows an answer to its result for the operations that run even when a script matched: they get
// the scripted number, or std::nullopt when there is none. The operations that return early on a
// script do not use this.
std::optional<int32_t> ScriptedResult(const std::optional<ScriptAnswer>& answer) {
    if (!answer) return std::nullopt;
    return answer->result;
}

// A lookup without a command asks for NETCTL_ANY_COMMAND; GetConfig, SetConfig and PlayBackControl
// pass theirs, so the answer there can depend on the command.
std::optional<ScriptAnswer> ScriptFor(int32_t ordinal, int32_t command = NETCTL_ANY_COMMAND) {
    return LibraryCore::Instance().scripts().Take(ordinal, command);
}

// Every exported function opens with this, before it looks for a script, and passes its result
// through Finish at the end, so scripted and simulated calls share one journalling path.
OperationCall Journalled(CallRecord call) { return OperationCall(LibraryCore::Instance().journal(), std::move(call)); }

// Capacity counts records, not bytes. Without the check a negative one would become a huge size_t
// and so a useless limit for CopyOut; 3 gives the bytes of three records, 0 and -1 give 0.
size_t FileArrayBytes(int32_t capacity) {
    return capacity > 0 ? static_cast<size_t>(capacity) * sizeof(NetFileRecord) : 0;
}

}  // namespace

extern "C" {

int32_t NETSDK_Init(NetDisconnectCallback cb, void* user) {
    // __func__ is read out here because inside the lambda it would name the lambda's call operator
    // instead of NETSDK_Init.
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kInit, {Arg(cb), Arg(user)}));
        // Init runs with or without a script, so the session code gets cb and user even when the
        // result is scripted.
        return call.Finish(LibraryCore::Instance().sessions().Init(cb, user, ScriptedResult(ScriptFor(kInit))));
    });
}

void NETSDK_Cleanup(void) {
    GuardedVoidCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kCleanup, {}));
        // The answer is dropped, since the function returns nothing and the cleanup is done in any
        // case; the lookup still takes place, as for the other operations.
        ScriptFor(kCleanup);
        LibraryCore::Instance().sessions().Cleanup();
        // The simulated streams are ended after the session cleanup, and the call is finished only
        // once both have returned.
        LibraryCore::Instance().streams().EndSimulations();
        call.Finish(0);
    });
}

int32_t NETSDK_SetConnectTime(int32_t waitMs, int32_t tries) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kSetConnectTime, {waitMs, tries}));
        // A script replaces the operation here: the simulation does not see waitMs and tries, so
        // this call leaves its settings as they were.
        if (auto script = ScriptFor(kSetConnectTime)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().sessions().SetConnectTime(waitMs, tries));
    });
}

int32_t NETSDK_Login(const char* address, uint16_t port, const char* user, const char* password, void* deviceInfo,
                     int32_t reserved, int32_t* error) {
    return GuardedCall(__func__, [&] {
        // The record gets address, user and password as texts, in that order, with the password
        // going through SecretText and not Text. A new text argument has to be put on the right
        // one of the two.
        OperationCall call = Journalled(CallRecord(kLogin, {Arg(address), port, Arg(user), Arg(password),
                                                            Arg(deviceInfo), reserved, Arg(error)})
                                            .Text(address)
                                            .Text(user)
                                            .SecretText(password));
        // A scripted login opens no session for the number it returns. The script's bytes are
        // limited to the size of a NetDeviceInfo, so the untyped deviceInfo must have room for
        // one, and the script's count is what goes to error.
        if (auto script = ScriptFor(kLogin)) {
            script->CopyOut(deviceInfo, sizeof(NetDeviceInfo));
            script->WriteCount(error);
            return call.Finish(script->result);
        }
        return call.Finish(LibraryCore::Instance().sessions().Login(address, port, user, password,
                                                                    static_cast<NetDeviceInfo*>(deviceInfo), error));
    });
}

int32_t NETSDK_Logout(int32_t login) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kLogout, {login}));
        // Logout hands the script's result on and does not return early, so the session code still
        // gets the handle to act on.
        return call.Finish(LibraryCore::Instance().sessions().Logout(login, ScriptedResult(ScriptFor(kLogout))));
    });
}

int32_t NETSDK_SetMessageCallback(NetMessageCallback cb, void* user) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kSetMessageCallback, {Arg(cb), Arg(user)}));
        return call.Finish(LibraryCore::Instance().sessions().SetMessageCallback(
            cb, user, ScriptedResult(ScriptFor(kSetMessageCallback))));
    });
}

int32_t NETSDK_StartMessageChannel(int32_t login) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kStartMessageChannel, {login}));
        // A scripted success does not open the simulated channel: only the number is returned.
        if (auto script = ScriptFor(kStartMessageChannel)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().sessions().StartMessageChannel(login));
    });
}

int32_t NETSDK_StopMessageChannel(int32_t login) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kStopMessageChannel, {login}));
        if (auto script = ScriptFor(kStopMessageChannel)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().sessions().StopMessageChannel(login));
    });
}

int32_t NETSDK_GetConfig(int32_t login, int32_t command, int32_t channel, void* buffer, uint32_t size,
                         int32_t* returned, int32_t timeoutMs) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(
            CallRecord(kGetConfig, {login, command, channel, Arg(buffer), size, Arg(returned), timeoutMs}));
        // The command takes part in the lookup. The script's bytes are bounded by the caller's
        // size, and its count goes to returned; timeoutMs is journalled but has no part in either
        // answer.
        if (auto script = ScriptFor(kGetConfig, command)) {
            script->CopyOut(buffer, size);
            script->WriteCount(returned);
            return call.Finish(script->result);
        }
        return call.Finish(
            LibraryCore::Instance().deviceRequests().GetConfig(login, command, channel, buffer, size, returned));
    });
}

int32_t NETSDK_SetConfig(int32_t login, int32_t command, int32_t channel, const void* buffer, uint32_t size,
                         int32_t timeoutMs) {
    return GuardedCall(__func__, [&] {
        // Here the buffer is input, so its contents go into the record too; GetConfig's buffer is
        // output and is journalled as an argument only.
        OperationCall call = Journalled(
            CallRecord(kSetConfig, {login, command, channel, Arg(buffer), size, timeoutMs}).Record(buffer, size));
        if (auto script = ScriptFor(kSetConfig, command)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().deviceRequests().SetConfig(login, command, channel, buffer, size));
    });
}

int32_t NETSDK_StartLive(int32_t login, const void* liveClientInfo) {
    return GuardedCall(__func__, [&] {
        // The record is taken with a fixed size, so a non-null liveClientInfo has to point to a
        // whole LiveClientInfo, which the void pointer cannot enforce.
        OperationCall call = Journalled(
            CallRecord(kStartLive, {login, Arg(liveClientInfo)}).Record(liveClientInfo, sizeof(LiveClientInfo)));
        return call.Finish(LibraryCore::Instance().streams().StartLive(
            login, static_cast<const LiveClientInfo*>(liveClientInfo), ScriptedResult(ScriptFor(kStartLive))));
    });
}

int32_t NETSDK_StopLive(int32_t stream, int32_t reserved) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kStopLive, {stream, reserved}));
        return call.Finish(LibraryCore::Instance().streams().StopLive(stream, ScriptedResult(ScriptFor(kStopLive))));
    });
}

int32_t NETSDK_SetLiveDataCallback(int32_t stream, NetStreamDataCallback cb, void* user) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kSetLiveDataCallback, {stream, Arg(cb), Arg(user)}));
        // This and DelLiveDataCallback hand over the callback and user pointer together with any
        // scripted result, so scripting a call does not hide the change from the stream code.
        return call.Finish(LibraryCore::Instance().streams().SetLiveDataCallback(
            stream, cb, user, ScriptedResult(ScriptFor(kSetLiveDataCallback))));
    });
}

int32_t NETSDK_DelLiveDataCallback(int32_t stream, NetStreamDataCallback cb, void* user) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kDelLiveDataCallback, {stream, Arg(cb), Arg(user)}));
        return call.Finish(LibraryCore::Instance().streams().DelLiveDataCallback(
            stream, cb, user, ScriptedResult(ScriptFor(kDelLiveDataCallback))));
    });
}

int32_t NETSDK_FindFile(int32_t login, const void* condition, void* files, int32_t capacity, int32_t* found,
                        int32_t waitMs) {
    return GuardedCall(__func__, [&] {
        // Only the condition is input and goes into the record; files and found are filled by the
        // answer. waitMs is journalled and not passed on.
        OperationCall call = Journalled(
            CallRecord(kFindFile, {login, Arg(condition), Arg(files), capacity, Arg(found), waitMs})
                .Record(condition, sizeof(NetFindCondition)));
        if (auto script = ScriptFor(kFindFile)) {
            script->CopyOut(files, FileArrayBytes(capacity));
            script->WriteCount(found);
            return call.Finish(script->result);
        }
        return call.Finish(LibraryCore::Instance().records().FindFile(
            login, static_cast<const NetFindCondition*>(condition), static_cast<NetFileRecord*>(files), capacity,
            found));
    });
}

int32_t NETSDK_PlayBackByFile(int32_t login, const void* fileRecord, NetStreamPosCallback onPos,
                              NetStreamDataCallback onData, void* user) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(
            CallRecord(kPlayBackByFile, {login, Arg(fileRecord), Arg(onPos), Arg(onData), Arg(user)})
                .Record(fileRecord, sizeof(NetFileRecord)));
        // onPos and onData share one user pointer here, while PlayBackByTime takes one for each.
        return call.Finish(LibraryCore::Instance().streams().PlayBackByFile(
            login, static_cast<const NetFileRecord*>(fileRecord), onPos, onData, user,
            ScriptedResult(ScriptFor(kPlayBackByFile))));
    });
}

int32_t NETSDK_DownloadByFileStream(int32_t login, const void* fileRecord, NetStreamPosCallback onPos,
                                    NetStreamRecordCallback onData, void* user) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(
            CallRecord(kDownloadByFileStream, {login, Arg(fileRecord), Arg(onPos), Arg(onData), Arg(user)})
                .Record(fileRecord, sizeof(NetFileRecord)));
        return call.Finish(LibraryCore::Instance().streams().DownloadByFileStream(
            login, static_cast<const NetFileRecord*>(fileRecord), onPos, onData, user,
            ScriptedResult(ScriptFor(kDownloadByFileStream))));
    });
}

int32_t NETSDK_PlayBackByTime(int32_t login, const void* condition, NetStreamDataCallback onData, void* dataUser,
                              NetStreamPosCallback onPos, void* posUser) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kPlayBackByTime, {login, Arg(condition), Arg(onData),
                                                                     Arg(dataUser), Arg(onPos), Arg(posUser)})
                                            .Record(condition, sizeof(NetFindCondition)));
        // The order differs from PlayBackByFile: data callback first, then position, each followed
        // by its own user pointer. Both user pointers are void*, so swapping them would compile
        // and hand each callback the other's context.
        return call.Finish(LibraryCore::Instance().streams().PlayBackByTime(
            login, static_cast<const NetFindCondition*>(condition), onData, dataUser, onPos, posUser,
            ScriptedResult(ScriptFor(kPlayBackByTime))));
    });
}

int32_t NETSDK_StopPlayBack(int32_t stream) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kStopPlayBack, {stream}));
        // Goes to the stream code even when scripted, like StopLive, so that code gets the handle
        // whatever result was set.
        return call.Finish(
            LibraryCore::Instance().streams().StopPlayBack(stream, ScriptedResult(ScriptFor(kStopPlayBack))));
    });
}

int32_t NETSDK_PlayBackControl(int32_t stream, int32_t command, int32_t value) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kPlayBackControl, {stream, command, value}));
        // Looked up by command, so a script for one command can leave the others to the
        // simulation. On a match the simulated playback is not touched.
        if (auto script = ScriptFor(kPlayBackControl, command)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().streams().PlayBackControl(stream, command, value));
    });
}

int32_t NETSDK_DownloadByFile(int32_t login, const void* fileRecord, const char* fileName,
                              NetDownloadPosCallback cb, void* user) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(
            CallRecord(kDownloadByFile, {login, Arg(fileRecord), Arg(fileName), Arg(cb), Arg(user)})
                .Text(fileName)
                .Record(fileRecord, sizeof(NetFileRecord)));
        // A script ends the call here: the simulated download does not start, so it neither uses
        // fileName nor calls cb. DownloadByFileStream differs, handing the scripted result on to
        // the stream code.
        if (auto script = ScriptFor(kDownloadByFile)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().streams().DownloadByFile(
            login, static_cast<const NetFileRecord*>(fileRecord), fileName, cb, user));
    });
}

int32_t NETSDK_PTZControl(int32_t login, int32_t channel, int32_t command, int32_t value1, int32_t value2,
                          int32_t value3, int32_t stop) {
    return GuardedCall(__func__, [&] {
        OperationCall call =
            Journalled(CallRecord(kPtzControl, {login, channel, command, value1, value2, value3, stop}));
        // The lookup passes no command, unlike PlayBackControl, so it is the same for each PTZ
        // command; the command itself still shows in the journalled arguments.
        if (auto script = ScriptFor(kPtzControl)) return call.Finish(script->result);
        return call.Finish(LibraryCore::Instance().deviceRequests().PtzControl(login, channel, command, value1,
                                                                               value2, value3, stop));
    });
}

int32_t NETSDK_SearchDevice(char* buffer, int32_t size, int32_t* bytes, int32_t searchTime) {
    return GuardedCall(__func__, [&] {
        OperationCall call = Journalled(CallRecord(kSearchDevice, {Arg(buffer), size, Arg(bytes), searchTime}));
        if (auto script = ScriptFor(kSearchDevice)) {
            // size is signed, so a negative value becomes 0 here; cast directly it would give a
            // huge limit. The simulation gets size unchanged, and searchTime is journalled only.
            script->CopyOut(buffer, size > 0 ? static_cast<size_t>(size) : 0);
            script->WriteCount(bytes);
            return call.Finish(script->result);
        }
        return call.Finish(LibraryCore::Instance().deviceRequests().SearchDevice(buffer, size, bytes));
    });
}

}  // extern "C"
