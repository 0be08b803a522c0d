// pexa behaves as users of getopt-style tools, curl and ffmpeg expect: how
// options are read, where each text goes (results on standard output,
// status lines and messages on standard error), which exit code ends it.
#include "TestDevices.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

namespace pexatest {
namespace {

enum class Stream { kOut, kErr };

struct HabitCase {
    const char* name;
    QStringList arguments;      // "@" in an argument stands for the test's directory
    int exitCode;
    Stream stream;              // where `text` must be, and must not be in the other
    const char* text;
    const char* setting = nullptr;  // "NAME=VALUE" for the simulation hook, or a plain variable
    bool hooked = false;        // with the simulation hook preloaded
};

// Names the case in test listings.
void PrintTo(const HabitCase& c, std::ostream* os) { *os << c.name; }

QStringList Span() { return {"--from", kSpanFrom, "--to", kSpanTo}; }

#ifdef _WIN32
constexpr const char* kAdapterName = "PexaAdapter.dll";
#else
constexpr const char* kAdapterName = "libPexaAdapter.so";
#endif

std::vector<HabitCase> HabitCases() {
    const Stream out = Stream::kOut;
    const Stream err = Stream::kErr;
    return {
        // Short options cluster and take attached values, as with getopt.
        {"cluster_of_flags", {"-qv", "search"}, 0, err, "pexa: loading "},
        {"cluster_of_flags_results", {"-qv", "search"}, 0, out, "2 devices found"},
        {"attached_value", QStringList{"records", "-c1"} + Span(), 0, out, "recordings of channel 1 from"},
        {"flag_and_attached_value", {"live", "-qs0.5"}, 0, out, "live channel 0 for"},
        {"unknown_letter_in_cluster", {"records", "-qx"}, 2, err, "unknown option -x (see \"pexa help records\")"},
        // An unknown option points to the help that lists the allowed ones.
        {"unknown_command_option", {"download", "--bogus"}, 2, err,
         "unknown option --bogus (see \"pexa help download\")"},
        {"missing_command_value", {"live", "--seconds"}, 2, err, "--seconds needs a value (see \"pexa help live\")"},
        {"extra_argument", {"search", "more"}, 2, err, "does not take the argument \"more\" (see \"pexa help search\")"},
        {"unknown_global_option", {"--bogus", "search"}, 2, err, "unknown option --bogus (see \"pexa --help\")"},
        // Status lines go to standard error, results to standard output.
        {"download_status", QStringList{"download", "--index", "1"} + Span() + QStringList{"@/first.bin"}, 0, err,
         "downloading ch00_0800.rec"},
        {"download_summary", QStringList{"download", "--index", "1"} + Span() + QStringList{"@/first.bin"}, 0, err,
         "  received  "},
        {"events_status", {"events", "--seconds", "0.3"}, 0, err, "listening to 192.168.1.64:8000 for 0.3 s"},
        {"play_status", {"play", "--at", "2025-01-10 08:00:05", "--seconds", "0.5"}, 0, err, "playing ch00_0800.rec"},
        {"play_result", {"play", "--at", "2025-01-10 08:00:05", "--seconds", "0.5"}, 0, out, "played "},
        {"config_set_status", {"config", "set", "network", "--label", "lab-3"}, 0, err, "network settings written"},
        {"config_set_result", {"config", "set", "network", "--label", "lab-3"}, 0, out, "label      lab-3"},
        // "-" and devices as download targets.
        {"download_to_standard_output", QStringList{"download", "--index", "1"} + Span() + QStringList{"-"}, 0, err,
         "into standard output (plain stream)"},
        {"download_to_dev_null", QStringList{"download", "--index", "1"} + Span() + QStringList{"/dev/null"}, 0, err,
         "written   to /dev/null (plain stream)"},
        {"avi_writer_refuses_a_file_as_folder", QStringList{"download", "--index", "1"} + Span() +
                                                    QStringList{"@/devices.json/x.avi"},
         8, err, "is not a directory"},
        // Messages that say what happened.
        {"empty_span", {"records", "--from", "2025-01-10 08:00", "--to", "2025-01-10 08:00"}, 6, err,
         "the span is empty: it starts and ends at 2025-01-10 08:00:00"},
        {"backward_span", {"records", "--from", "2025-01-11", "--to", "2025-01-10"}, 6, err, "before it starts"},
        {"ptz_code_without_command", {"ptz", "code", "20"}, 1, err,
         "the adapter refused PTZ code 20: it has no command for that code"},
        {"ptz_code_after_end_of_options", {"ptz", "code", "--", "-1"}, 2, err, "\"-1\" is not a number from 0"},
        {"config_set_kept_by_device", {"config", "set", "network", "--label", "lab-3", "--port", "8001"}, 0, err,
         "the device reports another value than the one sent: port (sent 8001, reported 8000)",
         "PEXA_TEST_IGNORE_CONFIG_WRITES=1", true},
        {"config_set_kept_label", {"config", "set", "network", "--label", "lab-3"}, 0, err,
         "label (sent lab-3, reported recorder-1)", "PEXA_TEST_IGNORE_CONFIG_WRITES=1", true},
        // Channel names that do not decode in the locale: one hint line.
        {"undecodable_names_hint", {"config", "get", "names"}, 0, err,
         "set PEXA_DEVICE_CHARSET to the device's (for example PEXA_DEVICE_CHARSET=GBK)"},
        {"undecodable_names_json_hint", {"info", "--json"}, 0, err, "PEXA_DEVICE_CHARSET"},
        // The help documents the setting, the unit of --time and the adapter's name.
        {"help_names_charset_setting", {"--help"}, 0, out, "PEXA_DEVICE_CHARSET"},
        {"help_names_adapter", {"--help"}, 0, out, kAdapterName},
        {"search_time_unit", {"help", "search"}, 0, out, "counted in its unit"},
        {"adapter_option_default", {"help", "info"}, 0, out, kAdapterName},
    };
}

QProcessEnvironment EnvironmentFor(const HabitCase& c) {
    if (c.setting == nullptr) return DefaultEnvironment();
    const QStringList setting = QString(c.setting).split('=');
    if (c.hooked) return HookedEnvironment(setting[0], setting[1]);
    QProcessEnvironment environment = DefaultEnvironment();
    environment.insert(setting[0], setting[1]);
    return environment;
}

class Habit : public PexaCliTest, public ::testing::WithParamInterface<HabitCase> {};

TEST_P(Habit, EndsWithItsCodeAndPutsTheTextOnItsStream) {
    const HabitCase& c = GetParam();
    QStringList arguments;
    for (const QString& argument : c.arguments) arguments << QString(argument).replace("@", m_devices->Directory());
    const PexaResult result = Pexa(arguments, EnvironmentFor(c));
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
    const QByteArray& wanted = c.stream == Stream::kOut ? result.out : result.err;
    const QByteArray& other = c.stream == Stream::kOut ? result.err : result.out;
    EXPECT_TRUE(wanted.contains(c.text)) << "missing \"" << c.text << "\"\n" << Describe(result);
    // Standard output of a download to "-" is the stream itself.
    if (!arguments.contains("-")) {
        EXPECT_FALSE(other.contains(c.text)) << Describe(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Pexa, Habit, ::testing::ValuesIn(HabitCases()),
                         [](const ::testing::TestParamInfo<HabitCase>& param) { return param.param.name; });

TEST_F(PexaCliTest, StandardOutputCarriesExactlyThePlainStream) {
    const PexaResult toFile = Pexa(QStringList{"download", "--index", "1"} + Span() + QStringList{m_devices->PathOf("a.bin")});
    ASSERT_EQ(toFile.exitCode, 0) << Describe(toFile);
    const PexaResult toPipe = Pexa(QStringList{"download", "--index", "1"} + Span() + QStringList{"-"});
    ASSERT_EQ(toPipe.exitCode, 0) << Describe(toPipe);
    QFile file(m_devices->PathOf("a.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(toPipe.out, file.readAll()) << "standard output differs from the file";
}

// pexa download - >> file: the writer would open the file anew and start it
// over, so pexa refuses and the file keeps what it held.
TEST_F(PexaCliTest, StandardOutputAppendingToAFileIsRefused) {
    const QString kept = m_devices->PathOf("kept.bin");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    const PexaResult result =
        RunPexaWithOutputTo(WithDeviceFile(QStringList{"download", "--index", "1"} + Span() + QStringList{"-"}), kept);
    EXPECT_EQ(result.exitCode, 8) << Describe(result);
    EXPECT_TRUE(result.err.contains("name the file instead")) << Describe(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep"));
}

TEST_F(PexaCliTest, DevNullIsWrittenIntoAndStaysADevice) {
    const PexaResult result = Pexa(QStringList{"download", "--index", "1"} + Span() + QStringList{"/dev/null"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(PexaCliTest, AviIntoMissingFoldersIsMade) {
    const QString target = m_devices->PathOf("new/dir/x.avi");
    const PexaResult result = Pexa({"download", "--at", "2025-01-10 09:00:05", target});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_GT(QFileInfo(target).size(), 0);
}

// Without a device file the simulated library knows no device: search says
// where the demo device file is looked for.
TEST_F(PexaCliTest, SearchWithoutDeviceFileSaysWhereOneIsLookedFor) {
    const PexaResult result = RunPexa({"search"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.out.contains("no devices found")) << Describe(result);
    EXPECT_TRUE(result.err.contains("give --device-file FILE or set NETSDK_DEVICE_FILE")) << Describe(result);
    EXPECT_TRUE(result.err.contains("share/pexa-adapter/demo/devices.json, which is not there")) << Describe(result);
}

// A terminal as the binary stream's target, as curl refuses it.
class TerminalOutput : public PexaCliTest {
protected:
    void SetUp() override {
        PexaCliTest::SetUp();
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        m_terminal = ptsname(m_master);
        // Whatever reaches the terminal is read, so that pexa never blocks.
        m_reader = std::thread([this] {
            char buffer[4096];
            while (!m_stop.load()) {
                const ssize_t got = read(m_master, buffer, sizeof buffer);
                if (got > 0) m_received += static_cast<size_t>(got);
                if (got <= 0) usleep(10000);
            }
        });
    }
    void TearDown() override {
        m_stop = true;
        if (m_master >= 0) {
            fcntl(m_master, F_SETFL, O_NONBLOCK);
            if (m_reader.joinable()) m_reader.join();
            close(m_master);
        }
    }

    int m_master = -1;
    QString m_terminal;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_received{0};
};

TEST_F(TerminalOutput, BinaryStreamsAreRefusedUnlessAskedFor) {
    const struct {
        QStringList arguments;
        bool target;  // the terminal's device named as FILE, else standard output
    } cases[] = {
        {QStringList{"download", "--index", "1"} + Span() + QStringList{"-"}, false},
        {{"live", "-s", "0.2", "-o", "-"}, false},
        {QStringList{"download", "--index", "1"} + Span(), true},
        {{"live", "-s", "0.2", "-o"}, true},
    };
    for (const auto& c : cases) {
        const QStringList arguments = WithDeviceFile(c.target ? c.arguments + QStringList{m_terminal} : c.arguments);
        const PexaResult result = RunPexaWithOutputTo(arguments, m_terminal);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString() << "\n" << Describe(result);
        EXPECT_TRUE(result.err.contains("is a terminal, and the stream is binary")) << Describe(result);
    }
    EXPECT_EQ(m_received.load(), 0u) << "bytes reached the terminal";
}

TEST_F(TerminalOutput, ToTerminalWritesTheStreamThere) {
    const PexaResult result = RunPexaWithOutputTo(WithDeviceFile({"live", "-s", "0.5", "-o", "-", "--to-terminal"}), m_terminal);
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.err.contains("live channel 0 for")) << Describe(result);
}

// A stopped live view, playback or event listener ends as a stopped
// download does: 128 + the signal's number, after reporting what arrived.
struct StopCase {
    const char* name;
    QStringList arguments;
    int signal;
    int exitCode;
    const char* ready;   // in standard error once the command runs
    const char* report;  // in standard output afterwards
};

// Names the case in test listings.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppedCommand : public PexaCliTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedCommand, ExitsWithTheSignalsCode) {
    const StopCase& c = GetParam();
    const PexaResult result = RunPexaAndInterrupt(
        WithDeviceFile(c.arguments), [&](const QByteArray& err) { return err.contains(c.ready); },
        DefaultEnvironment(), c.signal);
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
    EXPECT_TRUE(result.out.contains(c.report)) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(
    Pexa, StoppedCommand,
    ::testing::Values(StopCase{"live_by_ctrl_c", {"-v", "live", "-s", "60"}, SIGINT, 130, "logging in", "live channel 0 for"},
                      StopCase{"play_by_sigterm", {"play", "--at", "2025-01-10 08:00:05", "--seconds", "60", "--idle", "0"},
                               SIGTERM, 143, "playing ch00_0800.rec", "stopped by SIGTERM"},
                      StopCase{"events_by_ctrl_c", {"events"}, SIGINT, 130, "until Ctrl-C", ""},
                      StopCase{"events_with_seconds_by_sighup", {"events", "--seconds", "60"}, SIGHUP, 129, "for 60 s", ""}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return param.param.name; });

}  // namespace
}  // namespace pexatest
