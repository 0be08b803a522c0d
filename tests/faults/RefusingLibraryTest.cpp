// A network library that refuses every call: each export that asks it
// returns its failure result, creates no file and leaves no stream, thread or
// open file behind; once the library answers again, so does the adapter.
#include "DisconnectAndDiskFixture.h"

#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

using namespace faulttest;
using testsupport::Counter;
using testsupport::StreamRecorder;

namespace {

// Runs the adapter's exports, row by row, against a library scripted to refuse, and checks the
// result, the caller's memory, the disk and the process's resources. A row may first start a
// stream while the library still answers; then the refusal is scripted, the export called and its
// result compared. After that the scripts are cleared, whatever was left is stopped, and the
// counts taken before the row must be reached again. The rows share one log-in and run in order,
// and a full client session after the last one shows that the adapter recovered.
constexpr int32_t kBusy = NETSDK_DEVICE_BUSY;
// Not 0, so a record the adapter cleared is told apart from one it never touched.
constexpr uint8_t kPattern = 0x5A;

// Every operation of the library answers `refusal` until the scripts are
// cleared (ordinals without an operation are ignored by the library).
void RefuseEverything(int32_t refusal) {
    // The range must reach the highest operation a row names, which is 40, the device search. An
    // operation left out would go on answering normally.
    for (int32_t ordinal = 1; ordinal <= 40; ++ordinal) NETCTL_ScriptResult(ordinal, refusal, NETCTL_FOREVER);
}

template <typename Record>
Record Patterned() {
    // Filled byte by byte, padding included, so Record must be a plain type that memset may
    // overwrite.
    Record record;
    std::memset(&record, kPattern, sizeof record);
    return record;
}

// Also takes whole arrays: Record is then the array type and its size covers every element, as
// with the 32 channel names.
template <typename Record>
bool IsPatterned(const Record& record) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::all_of(bytes, bytes + sizeof record, [](uint8_t b) { return b == kPattern; });
}

// What a row's export works on.
struct Context {
    int32_t login = 0;
    RecordFileInfo recording{};
    std::string directory;   // the test's scratch directory
    std::string target;      // where a download would write: below it, in a directory not made yet
    int32_t stream = 0;      // a stream started before the library refused, if any
    // The exports are handed its address, so the Context must stay in place until the row's
    // streams have ended.
    StreamRecorder recorder;  // the stream callbacks' target
};

// The order of use is prepare, the refusal, call, then laterStop with the library answering again.
// A row that sets `prepare` is allowed deliveries before the export returns; without it there must
// be none at all.
struct Row {
    const char* name;
    // Not always the operation the export is named for: writing the network settings is refused at
    // 11, the read that comes before the write.
    int32_t ordinal;   // the operation whose refusal the export meets
    int32_t refusal;   // that operation's answer; every other one answers 0
    // Wide enough for both kinds of result, the 8-bit success flags and the 32-bit handles or
    // error codes.
    int64_t expected;  // the export's result
    std::function<int64_t(Context&)> call;
    // Starts a stream for the export to act on, before the library refuses.
    std::function<int32_t(Context&)> prepare = nullptr;
    // Ends whatever the export left, once the library answers again.
    std::function<uint8_t(Context&, int64_t result)> laterStop = nullptr;
    // 0 where a refused start must have left no stream to stop, 1 where a refused control must
    // have left the playback running. Empty after a refused stop, whose second attempt may answer
    // either way.
    std::optional<uint8_t> laterStopResult = std::nullopt;
    bool deliveriesMayGoOn = false;  // the export does not end a stream
};

// Receives the result of a record search. The start values, false and 0, differ from what a failed
// search must report, so the checks cannot pass without the callback.
struct Search {
    Counter done;
    bool noFiles = false;
    int32_t count = 0;
    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* self = static_cast<Search*>(user);
        self->noFiles = files == nullptr;
        self->count = count;
        // Counted last, because the test waits for this and then reads the two fields above.
        self->done.Add();
    }
};

// Passed to the adapter as a void pointer, so the compiler does not check the signature; it has to
// match the disconnect callback by hand.
void CountNotice(int32_t, const char*, int32_t, void* user) { static_cast<Counter*>(user)->Add(); }

class RefusingLibrary : public RecorderTest {
protected:
    // Waits until the stream has delivered something.
    static int32_t Running(int32_t stream, StreamRecorder& recorder) {
        // A start that failed is recorded here but not waited for, since nothing would arrive. The
        // handle is returned in either case.
        EXPECT_GT(stream, 0);
        if (stream > 0) {
            // Either kind counts, because a download is started with a position callback only and
            // a live view with a data callback only.
            EXPECT_TRUE(WaitUntil([&] { return !recorder.Data().empty() || !recorder.Positions().empty(); }));
        }
        return stream;
    }
    static int32_t StartLive(Context& c) {
        return Running(Pexa_StartRealPlay(c.login, 0, 0, 0, &StreamRecorder::OnData, &c.recorder), c.recorder);
    }
    static int32_t StartPlayback(Context& c) {
        return Running(Pexa_PlaybackByRecordFile(c.login, 0, &c.recording, &StreamRecorder::OnPos,
                                                 &StreamRecorder::OnData, &c.recorder),
                       c.recorder);
    }
    static int32_t StartDownload(Context& c) {
        // Lies directly in the scratch directory, outside `new`, so the row's check that no
        // directory was made is not disturbed.
        const std::string file = c.directory + "/running.avi";
        return Running(Pexa_DownLoadByRecordFile(c.login, 0, &c.recording, file.c_str(), &StreamRecorder::OnPos,
                                                 &c.recorder),
                       c.recorder);
    }
    static int64_t Download(Context& c, const std::string& file, bool direct) {
        RecordFileInfo recording = c.recording;
        // Set on a copy, so the row's recording stays as it was found. The flag decides which
        // operation is asked: 30 when the library writes the file itself, 25 otherwise.
        recording.directDownload = direct ? 1 : 0;
        return Pexa_DownLoadByRecordFile(c.login, 0, &recording, file.c_str(), &StreamRecorder::OnPos, &c.recorder);
    }

    // Everything the client does, with the library answering again.
    void ExpectTheAdapterWorks() {
        // Needed because the last row leaves the adapter uninitialised. For the same reason this
        // part logs in anew instead of using the fixture's log-in.
        ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
        Counter notices;
        Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&CountNotice), &notices);
        // Replaces the slower pace set for the rows, before this part starts its first stream.
        SetDelivery(netsdktest::DeliveryOf(0, 0, 700, 9000));
        const int32_t login = LogIn();
        ASSERT_GT(login, 0);
        RecordFileInfo recording{};
        // Fills the descriptor that the download below works on.
        EXPECT_TRUE(FindRecording(login, recording));

        StreamRecorder live;
        const int32_t stream = Pexa_StartRealPlay(login, 0, 0, 0, &StreamRecorder::OnData, &live);
        ASSERT_GT(stream, 0);
        EXPECT_TRUE(WaitUntil([&] { return !live.Data().empty(); }));
        EXPECT_EQ(Pexa_StopRealPlay(stream, 0, 0), 1);

        StreamRecorder progress;
        const std::string file = Path("works.avi");
        const int32_t download =
            Pexa_DownLoadByRecordFile(login, 0, &recording, file.c_str(), &StreamRecorder::OnPos, &progress);
        ASSERT_GT(download, 0);
        // The download is stopped only after its position has reached the total, so the stop does
        // not cut it short.
        EXPECT_TRUE(WaitUntil([&] { return ReachedTotal(progress.Positions()); }));
        EXPECT_EQ(Pexa_StopDownLoad(download, 0, 0), 1);
        EXPECT_GT(QFileInfo(QString::fromStdString(file)).size(), 0);

        // Done while the log-in still exists, since it is the loss of this connection that the
        // notice reports. The log-out afterwards must still succeed.
        ASSERT_EQ(NETCTL_DisconnectDevice(kRecorder, kPort), 1);
        EXPECT_TRUE(notices.WaitFor(1)) << "the library's notices reach the client again";
        EXPECT_EQ(Pexa_Logout(login), 1);
        // Lets the library come to rest while the local counter and recorders, whose addresses
        // were handed out, still exist.
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    }
};

TEST_F(RefusingLibrary, EveryExportFailsCleanlyAndTheAdapterRecovers) {
    // These three stop whatever handle the refused export returned, be it 0, -1 or an error code.
    // With an expected result of 0 they prove that no stream exists under that number.
    const auto stopLive = [](Context&, int64_t r) { return Pexa_StopRealPlay(static_cast<int32_t>(r), 0, 0); };
    const auto stopPlayback = [](Context&, int64_t r) { return Pexa_StopPlayback(static_cast<int32_t>(r), 0, 0); };
    const auto stopDownload = [](Context&, int64_t r) { return Pexa_StopDownLoad(static_cast<int32_t>(r), 0, 0); };
    // These three end the stream that `prepare` started and ignore the export's result, which is
    // no handle in those rows.
    const auto stopRunningLive = [](Context& c, int64_t) { return Pexa_StopRealPlay(c.stream, 0, 0); };
    const auto stopRunningPlayback = [](Context& c, int64_t) { return Pexa_StopPlayback(c.stream, 0, 0); };
    const auto stopRunningDownload = [](Context& c, int64_t) { return Pexa_StopDownLoad(c.stream, 0, 0); };
    const auto login = [](Context&) -> int64_t {
        // Shared by two rows: a refusal of 0 and one of -1 both come back to the client unchanged.
        LoginInfo info = Patterned<LoginInfo>();
        const int32_t result = Pexa_LoginDevice(kRecorder, kPort, kUser, kPassword, &info, 0);
        EXPECT_TRUE(IsPatterned(info)) << "LoginInfo untouched";
        // The journal is cleared just before each call, so the count covers this log-in alone.
        EXPECT_EQ(NETCTL_JournalCountOf(9), 0) << "no message channel opened";
        return result;
    };
    // Every other operation answers 0, so the ordinal must be the first one whose refusal makes
    // the export give up. How a busy device is reported depends on the export: live view and
    // playback turn it into 0, a download returns the code itself.
    const Row rows[] = {
        {"log-in", 6, 0, 0, login},
        {"log-in refused with -1", 6, -1, -1, login},
        {"live view", 15, 0, 0,
         [](Context& c) { return Pexa_StartRealPlay(c.login, 0, 0, 0, &StreamRecorder::OnData, &c.recorder); },
         nullptr, stopLive, 0},
        {"live view, busy", 15, kBusy, 0,
         [](Context& c) { return Pexa_StartRealPlay(c.login, 0, 0, 0, &StreamRecorder::OnData, &c.recorder); },
         nullptr, stopLive, 0},
        {"stop of a running live view", 16, 0, 0, [](Context& c) { return Pexa_StopRealPlay(c.stream, 0, 0); },
         &RefusingLibrary::StartLive, stopRunningLive},
        {"channel names", 11, 0, 0,
         [](Context& c) -> int64_t {
             ChannelNameEntry names[32];
             std::memset(names, kPattern, sizeof names);
             const uint8_t result = Pexa_GetDevConfig(c.login, 1, 0, names, 0, 0, 0);
             EXPECT_TRUE(IsPatterned(names)) << "table untouched";
             return result;
         }},
        {"network settings", 11, 0, 0,
         [](Context& c) -> int64_t {
             DeviceNetConfig config = Patterned<DeviceNetConfig>();
             const uint8_t result = Pexa_GetDevConfig(c.login, 22, 0, &config, 0, 0, 0);
             EXPECT_TRUE(IsPatterned(config)) << "record untouched";
             return result;
         }},
        {"network settings written", 11, 0, 0,
         [](Context& c) -> int64_t {
             DeviceNetConfig config{};
             const uint8_t result = Pexa_SetDevConfig(c.login, 22, 0, &config, 0);
             // The refused read has to end the export before it comes to operation 12, the write;
             // otherwise settings that were never read would go to the device.
             EXPECT_EQ(NETCTL_JournalCountOf(12), 0) << "nothing written";
             return result;
         }},
        {"PTZ", 38, 0, 0,
         [](Context& c) -> int64_t {
             const PtzParams params{4, 4, 0, {}, 0, {}};
             return Pexa_SendPtzCtrl(c.login, 0, 0, &params, 0, 0, 0);
         }},
        {"record search", 22, 0, 0,
         [](Context& c) -> int64_t {
             RecordQuery query{};
             query.loginHandle = c.login;
             query.endTime = 0xFFFFFF00u;
             query.maxCount = 4;
             Search search;
             const int32_t result = Pexa_QueryRecrodFile(&query, &Search::Callback, &search);
             // Waits before the fields are read, and also keeps `search` alive until the callback,
             // which holds its address, has run.
             EXPECT_TRUE(search.done.WaitFor(1));
             EXPECT_TRUE(search.noFiles);
             // The failure reaches the client twice, as the return value 0 and as a callback with
             // a null list and the count -1, which differs from a search that found nothing.
             EXPECT_EQ(search.count, -1) << "the search reports its failure";
             return result;
         }},
        {"playback of a file", 24, 0, 0,
         [](Context& c) {
             return Pexa_PlaybackByRecordFile(c.login, 0, &c.recording, &StreamRecorder::OnPos,
                                              &StreamRecorder::OnData, &c.recorder);
         },
         nullptr, stopPlayback, 0},
        {"playback of a file, busy", 24, kBusy, 0,
         [](Context& c) {
             return Pexa_PlaybackByRecordFile(c.login, 0, &c.recording, &StreamRecorder::OnPos,
                                              &StreamRecorder::OnData, &c.recorder);
         },
         nullptr, stopPlayback, 0},
        {"playback of a time span", 27, 0, 0,
         [](Context& c) {
             return Pexa_PlaybackByTime(c.login, 0, c.recording.startTime, c.recording.endTime,
                                        &StreamRecorder::OnPos, &StreamRecorder::OnData, &c.recorder);
         },
         nullptr, stopPlayback, 0},
        {"playback of a time span, busy", 27, kBusy, 0,
         [](Context& c) {
             return Pexa_PlaybackByTime(c.login, 0, c.recording.startTime, c.recording.endTime,
                                        &StreamRecorder::OnPos, &StreamRecorder::OnData, &c.recorder);
         },
         nullptr, stopPlayback, 0},
        {"playback control", 29, 0, 0, [](Context& c) -> int64_t { return Pexa_PlaybackControl(c.stream, 1, 2); },
         &RefusingLibrary::StartPlayback, stopRunningPlayback, 1, true},
        {"pause", 29, 0, 0, [](Context& c) -> int64_t { return Pexa_PausePlayback(c.stream, 0, 0, 1); },
         &RefusingLibrary::StartPlayback, stopRunningPlayback, 1, true},
        {"seek", 29, 0, 0, [](Context& c) -> int64_t { return Pexa_SeekPlayBack(c.stream, 5, -1, 0, 0); },
         &RefusingLibrary::StartPlayback, stopRunningPlayback, 1, true},
        {"stop of a running playback", 28, 0, 0, [](Context& c) { return Pexa_StopPlayback(c.stream, 0, 0); },
         &RefusingLibrary::StartPlayback, stopRunningPlayback},
        {"download into an AVI file", 25, 0, 0, [](Context& c) { return Download(c, c.target + ".avi", false); },
         nullptr, stopDownload, 0},
        {"download into an AVI file, busy", 25, kBusy, kBusy,
         [](Context& c) { return Download(c, c.target + ".avi", false); }, nullptr, stopDownload, 0},
        {"download into a plain file, other refusal", 25, -3, -3,
         [](Context& c) { return Download(c, c.target + ".bin", false); }, nullptr, stopDownload, 0},
        {"download written by the library", 30, 0, 0, [](Context& c) { return Download(c, c.target + ".bin", true); },
         nullptr, stopDownload, 0},
        {"stop of a running download", 28, 0, 0, [](Context& c) { return Pexa_StopDownLoad(c.stream, 0, 0); },
         &RefusingLibrary::StartDownload, stopRunningDownload},
        {"device search", 40, 0, 0,
         [](Context&) -> int64_t {
             // Static, so it is shared by all calls and has to be filled with the pattern each
             // time.
             static FoundDeviceInfo devices[100];
             std::memset(devices, kPattern, sizeof devices);
             // An unlikely value, so that a count of 0 or -1 written on failure would be noticed.
             int32_t count = -7;
             const uint8_t result = Pexa_SearchDevice(devices, &count, 1);
             EXPECT_EQ(count, -7) << "count untouched";
             EXPECT_TRUE(IsPatterned(devices)) << "array untouched";
             return result;
         }},
        {"log-out", 7, 0, 0, [](Context& c) -> int64_t { return Pexa_Logout(c.login); }},
        {"initialisation", 1, 0, 0,
         [](Context&) -> int64_t {
             // Has to stay the last row: the refused initialisation leaves the adapter unusable
             // for any row after it.
             Pexa_UnInitSDK();
             return Pexa_InitSDK(kAdapterId);
         }},
    };

    // Streams that run while the library refuses deliver at their own pace.
    SetDelivery(netsdktest::DeliveryOf(1, 400 * 1024, 700, 9000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken before `prepare`, so the stream a row starts for itself must be gone as well by
        // the end.
        const ProcessCounts before;
        Context c;
        c.login = m_login;
        c.recording = m_recording;
        c.directory = m_scratch.Path();
        // Neither `new` nor `new/dir` exists, so a download that prepares its directory before
        // asking the library gives itself away by `new` alone.
        c.target = Path("new/dir/x");
        if (row.prepare) c.stream = row.prepare(c);

        // Follows `prepare`, which needs a working library. The blanket answer comes first and the
        // row's own replaces it for one operation; the other way round the refusal would be
        // overwritten with 0.
        RefuseEverything(0);
        NETCTL_ScriptResult(row.ordinal, row.refusal, NETCTL_FOREVER);
        NETCTL_JournalClear();
        const int64_t result = row.call(c);
        EXPECT_EQ(result, row.expected);
        NetJournalEntry refused{};
        // Without this a row could pass because the export gave up early, for instance over a bad
        // argument, and never met the refusal.
        ASSERT_EQ(NETCTL_JournalLast(row.ordinal, &refused), 1) << "the export asked the library";
        EXPECT_EQ(refused.result, row.refusal);
        // Noted as soon as the export is back and compared once all is quiet. For a refused stop
        // this means that the client gets nothing more, even though the library did not end the
        // stream.
        const size_t data = c.recorder.Data().size(), positions = c.recorder.Positions().size();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("new")))) << "no file, no directory";
        std::error_code ignored;
        std::filesystem::remove_all(Path("new"), ignored);  // so that each row answers for itself

        // Has to come before the later stop, which would otherwise be refused too.
        NETCTL_ClearScripts();
        if (row.laterStop) {
            const uint8_t stopped = row.laterStop(c, result);
            if (row.laterStopResult) {
                EXPECT_EQ(stopped, *row.laterStopResult);
            }
        }
        // The library must be idle and without streams before the resources are counted; a stream
        // still winding down would spoil the comparison.
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; })) << "no stream runs on";
        ProcessCounts after;
        EXPECT_TRUE(ProcessCounts::BackTo(before, &after)) << "before " << before << ", after " << after;
        if (!row.deliveriesMayGoOn) {
            EXPECT_EQ(c.recorder.Data().size(), data) << "nothing delivered after the export returned";
            EXPECT_EQ(c.recorder.Positions().size(), positions) << "nothing delivered after the export returned";
        }
        // A refused start must not call back even once, not even before it returns. Rows with a
        // prepared stream are exempt, as Running waited for its first delivery.
        if (!row.prepare) {
            EXPECT_EQ(data + positions, 0u) << "nothing delivered at all";
        }
    }
    // Runs once, after all refusals, so it also meets whatever the rows may have left behind
    // together.
    ExpectTheAdapterWorks();
}

}  // namespace
