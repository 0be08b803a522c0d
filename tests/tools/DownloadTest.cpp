// Downloads as files on disk: the plain stream holds exactly the bytes the
// download reported, an AVI file holds every frame of the recording and
// reads cleanly in ffprobe, also when Ctrl-C stopped the download.
#include "TestDevices.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ostream>
#include <thread>

namespace pexatest {
namespace {

constexpr int kFramesPerSecond = 25;
constexpr int kProbeLimitMs = 120000;

QStringList Span() { return {"--from", kSpanFrom, "--to", kSpanTo}; }

// A byte count of the summary: the line "  received  ... (N bytes) of the
// recording's stream ..." or "  file  PATH (...) holds ... (N bytes)". A
// complete download's summary is status (standard error), a stopped one's
// the result (standard output).
qint64 SummaryBytes(const PexaResult& result, const char* line) {
    const QRegularExpressionMatch match = QRegularExpression(QString("\\n  %1 [^\\n]*?\\((\\d+) bytes\\)").arg(line))
                                              .match(QString::fromUtf8(result.out + "\n" + result.err));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
qint64 ReportedBytes(const PexaResult& result) { return SummaryBytes(result, "received"); }

struct Probe {
    bool ran = false;
    int exitCode = -1;
    QByteArray errors;
    QByteArray streams;  // "codec,frames" per line
};

// ffprobe counting the frames of every stream, errors shown.
Probe RunFfprobe(const QString& path) {
    Probe probe;
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                              "csv=p=0", path});
    if (!process.waitForFinished(kProbeLimitMs)) return probe;
    probe.ran = true;
    probe.exitCode = process.exitCode();
    probe.errors = process.readAllStandardError();
    probe.streams = process.readAllStandardOutput();
    return probe;
}

bool HaveFfprobe() { return !QStandardPaths::findExecutable("ffprobe").isEmpty(); }

class Download : public PexaCliTest {
protected:
    PexaResult DownloadFirst(const QString& name, const QStringList& more = {}) {
        return Pexa(QStringList{"download", "--index", "1"} + Span() + more + QStringList{m_devices->PathOf(name)});
    }
};

TEST_F(Download, PlainStreamHoldsExactlyTheReportedBytes) {
    const PexaResult result = DownloadFirst("first.bin");
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.err.contains("(plain stream)")) << Describe(result);
    QFile file(m_devices->PathOf("first.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), ReportedBytes(result)) << Describe(result);
    // The first frame is an I frame: its header block starts the file.
    EXPECT_TRUE(file.read(4) == QByteArray("\xB4\x7E\x2D\xFD", 4));
}

TEST_F(Download, LibraryWrittenFileHoldsTheReportedBytes) {
    const PexaResult result = DownloadFirst("direct.bin", {"--direct"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_EQ(QFileInfo(m_devices->PathOf("direct.bin")).size(), ReportedBytes(result)) << Describe(result);
}

TEST_F(Download, AviHoldsEveryFrameOfTheRecording) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    const PexaResult result = DownloadFirst("first.avi");
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.err.contains("(AVI)")) << Describe(result);
    const Probe probe = RunFfprobe(m_devices->PathOf("first.avi"));
    ASSERT_TRUE(probe.ran);
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_TRUE(probe.errors.isEmpty()) << probe.errors.toStdString();
    const QByteArray video = "h264," + QByteArray::number(kFirstRecordingSeconds * kFramesPerSecond) + "\n";
    EXPECT_TRUE(probe.streams.contains(video)) << probe.streams.toStdString();
    EXPECT_TRUE(probe.streams.contains("pcm_s16le,")) << probe.streams.toStdString();
}

TEST_F(Download, ByTimeIntoANewDirectory) {
    const QString target = m_devices->PathOf("made/by/writer/at.avi");
    const PexaResult result = Pexa({"download", "--at", "2025-01-10 09:00:05", target});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.err.contains("downloading ch00_20250110090000.rec")) << Describe(result);
    EXPECT_GT(QFileInfo(target).size(), 0);
}

TEST_F(Download, ReplacesAFileOnlyWhenAsked) {
    ASSERT_EQ(DownloadFirst("again.bin").exitCode, 0);
    EXPECT_EQ(DownloadFirst("again.bin").exitCode, 8);
    const PexaResult replaced = DownloadFirst("again.bin", {"--overwrite"});
    EXPECT_EQ(replaced.exitCode, 0) << Describe(replaced);
    EXPECT_EQ(QFileInfo(m_devices->PathOf("again.bin")).size(), ReportedBytes(replaced));
}

// The first recording at 100 kB/s (about four seconds), stopped once a tenth
// of it has arrived: by Ctrl-C, SIGTERM (a service manager, kill) or SIGHUP
// (the terminal closing). pexa stops the download, the adapter closes the
// file with its index, and the AVI reads cleanly with the frames received.
struct StopCase {
    const char* name;
    int signal;
    int exitCode;
    const char* reason;
};

// Names the case in test listings.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedDownload : public Download, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedDownload, LeavesAnIndexedAviThatReadsCleanly) {
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
    const StopCase& c = GetParam();
    const QString target = m_devices->PathOf("stopped.avi");
    const QRegularExpression someProgress("\\b[1-9][0-9]%");
    const PexaResult result = RunPexaAndInterrupt(
        WithDeviceFile({"download", "--at", "2025-01-10 08:00:05", target}),
        [&](const QByteArray& err) { return someProgress.match(QString::fromUtf8(err)).hasMatch(); },
        HookedEnvironment("PEXA_TEST_DELIVERY_RATE", "100000"), c.signal);
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
    EXPECT_TRUE(result.out.contains(QByteArray("stopped by ") + c.reason + " after")) << Describe(result);
    EXPECT_GT(ReportedBytes(result), 0) << Describe(result);
    EXPECT_EQ(SummaryBytes(result, "file"), QFileInfo(target).size()) << Describe(result);

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_GT(bytes.indexOf("idx1"), bytes.indexOf("movi")) << "the AVI has no index after its frames";

    const Probe probe = RunFfprobe(target);
    ASSERT_TRUE(probe.ran);
    EXPECT_EQ(probe.exitCode, 0);
    EXPECT_TRUE(probe.errors.isEmpty()) << probe.errors.toStdString();
    const QRegularExpressionMatch video = QRegularExpression("h264,(\\d+)").match(QString::fromUtf8(probe.streams));
    ASSERT_TRUE(video.hasMatch()) << probe.streams.toStdString();
    EXPECT_GT(video.captured(1).toInt(), 0);
    EXPECT_LT(video.captured(1).toInt(), kFirstRecordingSeconds * kFramesPerSecond) << "stopped before the end";
}

INSTANTIATE_TEST_SUITE_P(Pexa, StoppedDownload,
                         ::testing::Values(StopCase{"ctrl_c", SIGINT, 130, "Ctrl-C"},
                                           StopCase{"sigterm", SIGTERM, 143, "SIGTERM"},
                                           StopCase{"sighup", SIGHUP, 129, "SIGHUP"}),
                         [](const ::testing::TestParamInfo<StopCase>& param) { return param.param.name; });

// A download into a named pipe whose reader takes 100 bytes and goes, as
// "pexa download ... | head -c 100" does. The plain stream goes into the
// pipe and pexa ends once the reader has gone; an AVI file cannot go into a
// pipe and is refused before the download starts. No case waits for a
// reader that is not there, and the pipe is left in place.
struct PipeCase {
    const char* name;
    const char* file;
    int exitCode;
    const char* message;
    size_t bytesRead;  // what the reader gets
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class DownloadIntoAPipe : public Download, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(DownloadIntoAPipe, EndsWithTheReader) {
    const PipeCase& c = GetParam();
    const QByteArray path = QFile::encodeName(m_devices->PathOf(c.file));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    // Opened before pexa starts, so that pexa's open finds a reader.
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::atomic<size_t> read{0};
    std::atomic<bool> pexaEnded{false};
    std::thread head([&] {
        char bytes[100];
        while (read.load() < sizeof bytes && !pexaEnded.load()) {
            pollfd in{reader, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0) continue;
            const ssize_t n = ::read(reader, bytes, sizeof bytes - read.load());
            if (n > 0) read += static_cast<size_t>(n);
        }
        ::close(reader);
    });
    const PexaResult result = DownloadFirst(c.file, {"--no-progress"});
    pexaEnded.store(true);
    head.join();
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
    EXPECT_TRUE(result.err.contains(c.message)) << Describe(result);
    EXPECT_EQ(read.load(), c.bytesRead);
    EXPECT_TRUE(QFileInfo::exists(m_devices->PathOf(c.file))) << "the pipe is not removed";
}

INSTANTIATE_TEST_SUITE_P(
    Pexa, DownloadIntoAPipe,
    ::testing::Values(PipeCase{"plain", "pipe.bin", 8, "stopped taking data after", 100},
                      PipeCase{"avi", "pipe.avi", 8, "an AVI file needs an output that can seek", 0}),
    [](const ::testing::TestParamInfo<PipeCase>& param) { return param.param.name; });

// A device that takes no byte: every write fails while the recording goes on
// arriving, and pexa ends with the failure, not with the completed transfer.
TEST_F(Download, IntoAFullDeviceEndsWithTheFailedWrite) {
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const PexaResult result = Pexa(QStringList{"download", "--index", "1"} + Span() + QStringList{"/dev/full"});
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, 8) << Describe(result);
    EXPECT_TRUE(result.err.contains("stopped taking data after")) << Describe(result);
}

}  // namespace
}  // namespace pexatest
