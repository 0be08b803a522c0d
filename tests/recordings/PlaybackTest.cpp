/*
 * Checks the playback and download exports against a scripted network library. A test queues a
 * result for a library ordinal, calls the export, then reads the journal for the calls that
 * reached the library and their arguments. Ordinals 24 and 27 start playback, 25 and 30 start
 * downloads, 28 stops a stream and 29 controls one. A result has to be scripted before the export
 * runs, and loops that count calls clear the journal first.
 */
#include "media/StreamRecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

class Playback : public NetLibTest {};

// Uses EXPECT because a function that returns a value cannot use ASSERT; the zeroed entry keeps
// the caller's reads defined if the lookup writes nothing.
NetJournalEntry LastControl() {
    NetJournalEntry entry{};
    EXPECT_EQ(NETCTL_JournalLast(29, &entry), 1);
    return entry;
}

TEST_F(Playback, ControlCodes) {
    // Code 1 maps to command 3; the others tried, 0 and -1 among them, map to 4.
    const std::pair<int32_t, int32_t> cases[] = {{1, 3}, {0, 4}, {2, 4}, {7, 4}, {-1, 4}};
    for (auto [code, command] : cases) {
        SCOPED_TRACE(code);
        // 0x101 is 257 with low byte 1, so a return of 1 shows that the upper bytes are dropped.
        NETCTL_ScriptResult(29, 0x101, 1);
        EXPECT_EQ(Pexa_PlaybackControl(77, code, 5), 1) << "the library's low byte";
        const NetJournalEntry call = LastControl();
        EXPECT_EQ(call.args[0], 77);
        EXPECT_EQ(call.args[1], command);
        EXPECT_EQ(call.args[2], 5);
    }
}

TEST_F(Playback, PauseFlagLowByte) {
    // 256 is 0x100 with low byte 0, so it acts like flag 0 and gives command 1; 0x1FF has low byte
    // 0xFF and acts like flag 1.
    const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {0, 1}, {256, 1}, {0x1FF, 0}};
    for (auto [flag, command] : cases) {
        SCOPED_TRACE(flag);
        NETCTL_ScriptResult(29, 1, 1);
        EXPECT_EQ(Pexa_PausePlayback(77, 9, 9, flag), 1);
        const NetJournalEntry call = LastControl();
        EXPECT_EQ(call.args[1], command);
        EXPECT_EQ(call.args[2], 0);
    }
}

TEST_F(Playback, SeekPairs) {
    struct Case {
        int32_t first, second;
        bool sent;
        int32_t value;
    };
    // -1 stands for a position that is not given. One given value is sent as it is, two missing
    // ones still send -1, and two given ones are refused with 0 and no library call.
    const Case cases[] = {{120, -1, true, 120}, {-1, 40, true, 40}, {-1, -1, true, -1}, {120, 40, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        NETCTL_JournalClear();
        NETCTL_ScriptResult(29, 1, 1);
        EXPECT_EQ(Pexa_SeekPlayBack(77, c.first, c.second, 0, 0), c.sent ? 1 : 0);
        ASSERT_EQ(NETCTL_JournalCountOf(29), c.sent ? 1 : 0);
        if (!c.sent) continue;
        const NetJournalEntry call = LastControl();
        EXPECT_EQ(call.args[1], 2);
        EXPECT_EQ(call.args[2], c.value);
    }
    // The refused last case leaves its scripted result unused, so it is dropped here.
    NETCTL_ClearScripts();
}

TEST_F(Playback, StopWithZeroCallsNothingAndSecondStopOnlyStops) {
    EXPECT_EQ(Pexa_StopPlayback(0, 0, 0), 0);
    EXPECT_EQ(Pexa_StopDownLoad(0, 0, 0), 0);
    EXPECT_EQ(NETCTL_JournalCount(), 0);
    NETCTL_ScriptResult(24, 88, 1);
    RecordFileInfo file{};
    ASSERT_EQ(Pexa_PlaybackByRecordFile(5, 123, &file, nullptr, nullptr, nullptr), 88);
    // Two results, one for each stop: the second stop of handle 88 still reaches the library.
    NETCTL_ScriptResult(28, 1, 2);
    EXPECT_EQ(Pexa_StopPlayback(88, 0, 0), 1);
    EXPECT_EQ(Pexa_StopPlayback(88, 0, 0), 1);
    EXPECT_EQ(NETCTL_JournalCountOf(28), 2);
}

TEST_F(Playback, RefusedStartsGiveZero) {
    RecordFileInfo file{};
    // Playback turns both refusals into 0, while a streamed download hands them on unchanged.
    for (int32_t refusal : {0, -10000}) {
        NETCTL_ScriptResult(24, refusal, 1);
        EXPECT_EQ(Pexa_PlaybackByRecordFile(5, 0, &file, nullptr, nullptr, nullptr), 0);
        NETCTL_ScriptResult(27, refusal, 1);
        EXPECT_EQ(Pexa_PlaybackByTime(5, 3, 0, 100, nullptr, nullptr, nullptr), 0);
    }
    NETCTL_ScriptResult(27, -5, 1);
    EXPECT_EQ(Pexa_PlaybackByTime(5, 3, 0, 100, nullptr, nullptr, nullptr), -5) << "any other value is a handle";
    NETCTL_ScriptResult(28, 1, 1);
    Pexa_StopPlayback(-5, 0, 0);
}

TEST_F(Playback, ByTimeAlwaysAsksForRecordingType0) {
    setenv("TZ", "UTC0", 1);
    tzset();
    // A refused start is enough, since the test reads just the request, and it leaves no stream to
    // stop.
    NETCTL_ScriptResult(27, 0, 1);
    Pexa_PlaybackByTime(5, 3, 3600, 7200, nullptr, nullptr, nullptr);
    const NetJournalEntry call = JournalOf(27).at(0);
    NetFindCondition condition;
    ASSERT_EQ(call.recordSize, sizeof condition);
    std::memcpy(&condition, call.record, sizeof condition);
    EXPECT_EQ(condition.channel, 3);
    EXPECT_EQ(condition.recordType, 0);
    EXPECT_EQ(condition.startTime.hour, 1);
    EXPECT_EQ(condition.endTime.hour, 2);
    EXPECT_EQ(condition.reservedTail, 0);
    EXPECT_EQ(call.args[3], call.args[5]) << "both user values are the manager";
    unsetenv("TZ");
    tzset();
}

class Download : public NetLibTest {
protected:
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }
    QTemporaryDir m_dir;
};

TEST_F(Download, RefusedStreamedDownloadReturnsTheLibrarysValue) {
    RecordFileInfo file{};
    for (int32_t refusal : {0, -10000, -3}) {
        NETCTL_ScriptResult(25, refusal, 1);
        EXPECT_EQ(Pexa_DownLoadByRecordFile(5, 0, &file, Path("r.avi").c_str(), nullptr, nullptr), refusal);
    }
    EXPECT_EQ(NETCTL_JournalCountOf(29), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("r.avi"))));
}

TEST_F(Download, ControlCallOnceBeforeTheFileExistsAndTotalFromSize) {
    // The total is the size times 1024 in 32 unsigned bits: 1000 gives 1024000, and 4194304 gives
    // 2^32, which wraps to 0.
    const std::pair<int32_t, uint32_t> sizes[] = {{1000, 1024000u}, {4194304, 0u}};
    for (auto [sizeKB, total] : sizes) {
        SCOPED_TRACE(sizeKB);
        NETCTL_JournalClear();
        NETCTL_ScriptResult(25, 90, 1);
        RecordFileInfo file{};
        file.fileSizeKB = sizeKB;
        const std::string name = Path("t.bin");
        StreamRecorder recorder;
        ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &file, name.c_str(), &StreamRecorder::OnPos, &recorder), 90);
        ASSERT_EQ(JournalOrdinals(), (std::vector<int32_t>{25, 29}));
        const NetJournalEntry control = JournalOf(29).at(0);
        EXPECT_EQ(control.args[0], 90);
        EXPECT_EQ(control.args[1], 3);
        EXPECT_EQ(control.args[2], 3);
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(name)));
        // The total is seen in a position report, so some stream data has to arrive first.
        Deliver(90, StreamBuilder().I(10).Bytes());
        ASSERT_TRUE(recorder.WaitForPositions(1));
        EXPECT_EQ(recorder.Positions()[0].total, total);
        EXPECT_TRUE(recorder.Data().empty());
        // Stops the stream while the recorder still exists, since the position callback was given
        // a pointer to it.
        EXPECT_TRUE(Pexa_StopDownLoad(90, 0, 0));
        QFile::remove(QString::fromStdString(name));
    }
}

TEST_F(Download, LibrarySideDownload) {
    RecordFileInfo file{};
    // A set flag sends the download through ordinal 30 instead of 25 and 29.
    file.directDownload = 1;
    file.channel = 2;
    NETCTL_ScriptResult(30, -77, 1);
    int user = 0;
    const std::string name = Path("lib.bin");
    EXPECT_EQ(Pexa_DownLoadByRecordFile(5, 0, &file, name.c_str(),
                                        reinterpret_cast<StreamPosCallback>(0x1234), &user), -77);
    const NetJournalEntry call = JournalOf(30).at(0);
    EXPECT_STREQ(call.text[0], name.c_str());
    EXPECT_EQ(call.args[3], 0x1234) << "the client's own progress callback";
    EXPECT_EQ(call.args[4], reinterpret_cast<intptr_t>(&user));
    EXPECT_EQ(NETCTL_JournalCountOf(25), 0);
    EXPECT_EQ(NETCTL_JournalCountOf(29), 0);
    NETCTL_JournalClear();
    NETCTL_ScriptResult(28, 1, 1);
    EXPECT_EQ(Pexa_StopDownLoad(-77, 0, 0), 1);
    EXPECT_EQ(JournalOrdinals(), (std::vector<int32_t>{28}));
}

TEST_F(Download, FileThatCannotBeOpenedStopsTheStream) {
    const std::string missingDir = Path("missing/sub/x.bin");
    NETCTL_ScriptResult(25, 91, 1);
    RecordFileInfo file{};
    // The library has already started stream 91 when the open fails, so the export has to stop it
    // as well as return -1.
    EXPECT_EQ(Pexa_DownLoadByRecordFile(5, 0, &file, missingDir.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(NETCTL_JournalCountOf(28), 1);
    EXPECT_EQ(JournalOf(28).at(0).args[0], 91);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(missingDir)));
}

}  // namespace
