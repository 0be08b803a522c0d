// Every command's success path against the simulated devices.
#include "TestDevices.h"

#include <QRegularExpression>

#include <clocale>
#include <ostream>
#include <string>
#include <vector>

namespace pexatest {
namespace {

// Runs the program's commands against the simulated devices and checks that they exit with 0 and
// print the expected texts. SuccessCase rows drive one parameterised test that compares both
// output streams and, where asked, the number of video frames. PasswordCase rows drive another
// that judges the source of the password by the exit code alone. The remaining tests cover device
// messages, the hiding of the password and the encoding of channel names, each with the options or
// environment it needs.
struct SuccessCase {
    // Used as the test's name suffix, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    QStringList arguments;
    // Each text is searched for on its own, so their order in the output is not checked. An empty
    // list, as in "events", leaves only the exit code and the status lines.
    std::vector<const char*> expected;  // texts that standard output holds
    // This field and the next have defaults, so a row that needs neither can end after its
    // expected texts.
    bool countsFrames = false;          // the output reports more than zero video frames
    std::vector<const char*> status{};  // status lines, which standard error holds
};

// Names the case in test listings.
void PrintTo(const SuccessCase& c, std::ostream* os) { *os << c.name; }

// The arguments are passed on as they stand; unlike in the bad input tests, "@" has no special
// meaning here.
std::vector<SuccessCase> SuccessCases() {
    // Texts ending in "\n" also pin the end of the line, so a channel count of 4 cannot pass as
    // the start of 40. The row in seconds since 1970 asks for 1736467200 to 1736553600, exactly
    // 86400 seconds, and expects 2025-01-10 00:00:00 to 2025-01-11 00:00:00, which holds only when
    // the program's local time is UTC. In "config_names_raw" the bytes 476174652032 are the ASCII
    // codes of "Gate 2", the name the row before it shows as text.
    return {
        {"search", {"search"}, {"2 devices found", "192.168.1.64     8000   recorder-1", "192.168.1.70"}},
        {"info", {"info", "-d", kRecorder},
         {"device 192.168.1.64:8000, login 1", "  device type                recorder (type 1)\n",
          "  channels (analogue + IP)   4\n", "  analogue channels          4\n", "  video channels             4\n",
          "  alarm inputs               4\n", "  alarm outputs              2\n", "  disks                      2\n",
          " 1  Gate 2", " 2  (no name)"}},
        {"info_of_first_device_by_default", {"info"}, {"device 192.168.1.64:8000"}},
        {"info_of_camera", {"info", "-d", kCamera}, {"device 192.168.1.70:8000", "channels (analogue + IP)   1\n", "device type                camera (type 5)\n"}},
        {"records_in_local_times",
         {"records", "--from", kSpanFrom, "--to", kSpanTo},
         {"recordings of channel 0 from 2025-01-10 00:00:00 to 2025-01-11 00:00:00: 2",
          "1  2025-01-10 08:00:00  2025-01-10 08:00:20   0:00:20", "ch00_0800.rec",
          "2  2025-01-10 09:00:00  2025-01-10 09:00:10   0:00:10", "ch00_20250110090000.rec"}},
        {"records_in_seconds_since_1970",
         {"records", "--from", "1736467200", "--to", "1736553600"},
         {"from 2025-01-10 00:00:00 to 2025-01-11 00:00:00: 2", "ch00_0800.rec"}},
        {"records_of_empty_channel", {"records", "-c", "2", "--from", kSpanFrom, "--to", kSpanTo}, {": 0"}},
        {"live", {"live", "--seconds", "1"}, {"live channel 0 for", "key frames", "audio frames", "704x576"}, true},
        {"live_of_camera", {"live", "-d", kCamera, "--seconds", "1"}, {"live channel 0"}, true},
        {"play_by_index",
         {"play", "--index", "2", "--from", kSpanFrom, "--to", kSpanTo, "--seconds", "2"},
         {"played"},
         true,
         {"playing ch00_20250110090000.rec"}},
        {"play_by_time_with_controls",
         {"play", "--from", "2025-01-10 08:00:00", "--to", "2025-01-10 08:00:20", "--seconds", "3", "--seek", "5",
          "--speed", "2", "--pause-after", "1", "--resume-after", "1.5"},
         {"played"},
         true,
         {"playing channel 0 from 2025-01-10 08:00:00 to 2025-01-10 08:00:20", "seek to second 5\n", "speed 2x\n",
          "pause at ", "resume at "}},
        {"play_slower", {"play", "--at", "2025-01-10 08:00:05", "--seconds", "1.5", "--speed", "1/2"},
         {"played"},
         false,
         {"playing ch00_0800.rec", "speed 1/2\n"}},
        {"config_names", {"config", "get", "names"}, {"channel names", " 1  Gate 2"}},
        {"config_names_raw", {"config", "get", "names", "--raw"}, {" 0  B4F3C3C5", " 1  476174652032"}},
        {"config_audio", {"config", "get", "audio"}, {"audio format: 16-bit PCM, mono, 8000 Hz (format tag 1, 2 bytes per sample frame)"}},
        {"config_network",
         {"config", "get", "network"},
         {"address    192.168.1.64", "mask       255.255.255.0", "gateway    192.168.1.1", "port       8000",
          "data port  554", "label      recorder-1", "flags      1,0,1,0"}},
        {"config_set_network",
         {"config", "set", "network", "--gateway", "10.0.0.1", "--label", "lab-2", "--flags", "0,1,0,1"},
         {"gateway    10.0.0.1", "label      lab-2", "flags      0,1,0,1",
          "address    192.168.1.64"},
         false,
         {"network settings written"}},
        {"ptz_move", {"ptz", "up", "--for", "0.1"}, {"ptz up started (code 0, channel 0)", "ptz up stopped (code 0"}},
        {"ptz_zoom_stop_only", {"ptz", "zoom-in", "--stop"}, {"ptz zoom-in stopped (code 4"}},
        {"ptz_preset", {"ptz", "preset-goto", "3"}, {"ptz preset-goto sent (code 39, channel 0)"}},
        {"ptz_raw_code", {"ptz", "code", "40", "--value1", "2"}, {"ptz code sent (code 40"}},
        {"events", {"events", "--seconds", "0.5"}, {}, false, {"listening to 192.168.1.64:8000 for 0.5 s"}},
        {"help", {"--help"}, {"Commands:", "Exit codes:", "  9  the device stopped answering", "  130  stopped by Ctrl-C"}},
        {"command_help", {"help", "download"}, {"Usage: pexa download", "--overwrite"}},
    };
}

class CommandSucceeds : public PexaCliTest, public ::testing::WithParamInterface<SuccessCase> {};

// Runs once per row. The exit code is an EXPECT, so the missing texts are still listed when the
// code is wrong, and each failure carries the description of the whole run.
TEST_P(CommandSucceeds, PrintsItsResultAndExitsWithZero) {
    const SuccessCase& c = GetParam();
    const PexaResult result = Pexa(c.arguments);
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, 0) << Describe(result);
    for (const char* text : c.expected) EXPECT_TRUE(result.out.contains(text)) << "missing \"" << text << "\"\n" << Describe(result);
    for (const char* text : c.status) EXPECT_TRUE(result.err.contains(text)) << "missing \"" << text << "\"\n" << Describe(result);
    // Finding the frame line is not enough, since it could report 0 frames; rows that set the flag
    // need a count above that. "play_slower" leaves it unset, so its count is not examined.
    if (c.countsFrames) {
        // Matches a text such as ": 25 frames (" and captures the 25; only the first match in the
        // output is used.
        const QRegularExpressionMatch match =
            QRegularExpression(": (\\d+) frames \\(").match(QString::fromUtf8(result.out));
        // Stops here when there is no match, because the capture would be empty and the next check
        // would report a misleading 0.
        ASSERT_TRUE(match.hasMatch()) << Describe(result);
        EXPECT_GT(match.captured(1).toInt(), 0) << Describe(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Pexa, CommandSucceeds, ::testing::ValuesIn(SuccessCases()),
                         [](const ::testing::TestParamInfo<SuccessCase>& param) { return param.param.name; });

// Where the password comes from; the options beat the environment, which
// beats the device file.
struct PasswordCase {
    const char* name;
    QStringList arguments;
    // Null leaves the variable as DefaultEnvironment has it, which is not the same as setting it
    // to an empty text.
    const char* environmentPassword;  // PEXA_PASSWORD, or null
    // 0 when the log-in succeeds, 5 when the device refuses it.
    int exitCode;
};

// Names the case in test listings.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.name; }

class PasswordSource : public PexaCliTest, public ::testing::WithParamInterface<PasswordCase> {};

// The command is the same in every row, so a different exit code can only come from the password
// options or the variable.
TEST_P(PasswordSource, DecidesTheLogin) {
    const PasswordCase& c = GetParam();
    QProcessEnvironment environment = DefaultEnvironment();
    if (c.environmentPassword != nullptr) environment.insert("PEXA_PASSWORD", c.environmentPassword);
    // The row's options follow the fixed ones, so a row adds only what concerns the log-in.
    const PexaResult result = Pexa(QStringList{"info", "-d", kRecorder} + c.arguments, environment);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
}

// The rows show precedence by contrast. "device_file" logs in with neither option nor variable, so
// the 5 of "wrong_environment" proves that the variable overrides the file. The same wrong
// variable together with a correct -p gives 0, which proves that the option overrides the
// variable.
INSTANTIATE_TEST_SUITE_P(
    Pexa, PasswordSource,
    ::testing::Values(PasswordCase{"device_file", {}, nullptr, 0},
                      PasswordCase{"option", {"-p", kRecorderPassword}, nullptr, 0},
                      PasswordCase{"environment", {}, kRecorderPassword, 0},
                      PasswordCase{"wrong_option", {"-p", "nope"}, nullptr, 5},
                      PasswordCase{"wrong_environment", {}, "nope", 5},
                      PasswordCase{"option_beats_environment", {"-p", kRecorderPassword}, "nope", 0},
                      PasswordCase{"user_name_option", {"-u", "admin", "-p", kRecorderPassword}, nullptr, 0}),
    [](const ::testing::TestParamInfo<PasswordCase>& param) { return param.param.name; });

// The hook value "2,4,1" lists channel, event kind and status in that order, and the printed
// "channels 2=1" pairs channel 2 with status 1.
TEST_F(PexaCliTest, EventsShowsDeviceMessages) {
    // Event kind 4 on channel 2 with status 1 reaches the client as message
    // code 1 with channel 2 set.
    const PexaResult result = Pexa({"events", "--seconds", "2"}, HookedEnvironment("PEXA_TEST_MESSAGE", "2,4,1"));
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.out.contains("login 1  motion (code 1)  channels 2=1\n")) << Describe(result);
}

// Passes the password on the command line and asks for verbose output, so the program certainly
// holds the text it must not print.
TEST_F(PexaCliTest, NeverShowsThePassword) {
    const PexaResult result = Pexa({"info", "-v", "-d", kRecorder, "-p", kRecorderPassword});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_FALSE(result.out.contains(kRecorderPassword) || result.err.contains(kRecorderPassword)) << Describe(result);
    // Shows that the log-in details were printed with a mask. Without this, the check above would
    // also pass if the program said nothing about the password.
    EXPECT_TRUE(result.err.contains("(password ****)")) << Describe(result);
}

// Needs the GBK locale on the machine, so it first probes for it in the test process and skips
// when it is absent. The program itself gets the locale through its environment.
TEST_F(PexaCliTest, ShowsChannelNamesInTheCodePageOfTheLocale) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the storage behind the returned pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    // A successful probe switches the locale of the test process itself, so the next statement
    // puts the saved one back before anything else runs, also ahead of the skip.
    const bool available = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
    std::setlocale(LC_CTYPE, saved.c_str());
    if (!available) GTEST_SKIP() << "locale zh_CN.GBK is not installed (run scripts/setup.d/locales.sh)";

    QProcessEnvironment environment = DefaultEnvironment();
    // LC_ALL takes precedence over LANG and the other LC_ variables, so whatever
    // DefaultEnvironment holds for those does not matter.
    environment.insert("LC_ALL", "zh_CN.GBK");
    const PexaResult result = Pexa({"config", "get", "names"}, environment);
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The device keeps the name in GBK; the adapter hands it over as UTF-8;
    // a GBK terminal gets GBK again.
    EXPECT_TRUE(result.out.contains(" 0  \xB4\xF3\xC3\xC5\n")) << result.out.toHex().toStdString();
}

}  // namespace
}  // namespace pexatest
