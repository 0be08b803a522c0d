// Bad input ends with its own exit code and a message that names the
// problem, and leaves no file behind.
#include "TestDevices.h"

#include <QFile>

#include <ostream>
#include <vector>

namespace pexatest {
namespace {

// Runs the command-line program with input it has to reject, then checks its exit code, its error
// text and what it left on disk. BadInputCase rows feed one parameterised test. NotAnsweringCase
// rows feed a second one, which sets an environment variable so that the simulated device drops
// the connection at a chosen call. Three single tests follow, for outcomes that need a branch, a
// device file of their own or a look at standard output. They all build on PexaCliTest, whose
// m_devices gives the directory and paths they use.
struct BadInputCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    QStringList arguments;  // "@" in an argument stands for the test's directory
    int exitCode;
    // Looked for as a substring, so a row may give just the telling fragment, such as "the
    // directory".
    const char* message;    // in standard error
};

// Names the case in test listings.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

// Builds the table as plain data before a fixture exists, which is why paths are written with "@"
// and resolved later, inside the running test.
std::vector<BadInputCase> BadInputCases() {
    // The "=" form keeps an option and its value in one argument, so each time stays whole even
    // when it holds a space. The comma is only there for the split in the next statement; a comma
    // inside either time would break the pair into more pieces.
    const QString span = QString("--from=%1,--to=%2").arg(kSpanFrom, kSpanTo);
    const QStringList spanArguments = span.split(',');
    // Each row gives name, arguments, exit code and message, grouped by exit code. Some rows sit
    // just past a limit: index 3 where the channel has 2 recordings, or channel 1 of a camera
    // whose only channel is 0. The time 99999999999 is above 4294967295, the largest unsigned
    // 32-bit count of seconds, which falls in 2106. Two rows use devices.json for something it is
    // not: an output file that already exists, and an adapter library.
    return {
        // Unknown device: an address or a port that nothing answers at.
        {"unknown_address", {"info", "-d", "192.168.1.99", "-u", "admin"}, 4, "no device answers at 192.168.1.99:8000"},
        {"unknown_port", {"records", "-d", "192.168.1.64:9000", "-u", "admin"}, 4, "no device answers at 192.168.1.64:9000"},
        // Refused log-in.
        {"wrong_password", {"info", "-d", kRecorder, "-p", "nope"}, 5, "refused the log-in of user \"admin\""},
        {"wrong_user", {"live", "-d", kRecorder, "-u", "guest"}, 5, "refused the log-in of user \"guest\""},
        // Times that cannot be read.
        {"no_such_date", {"records", "--from", "2025-02-30 10:00"}, 6, "--from \"2025-02-30 10:00\" cannot be read"},
        {"words", {"records", "--to", "yesterday"}, 6, "--to \"yesterday\" cannot be read"},
        {"no_such_hour", {"download", "--at", "2025-01-10 25:00", "@/x.avi"}, 6, "--at \"2025-01-10 25:00\" cannot be read"},
        {"beyond_2106", {"records", "--to", "99999999999"}, 6, "lies outside 1970 to 2106"},
        {"span_backwards", {"records", "--from", "2025-01-11 00:00", "--to", "2025-01-10 00:00"}, 6, "before it starts"},
        // Channels the device does not have.
        {"records_channel", {"records", "-c", "4"}, 7, "channel 4 is out of range: 192.168.1.64:8000 has channels 0 to 3"},
        {"live_channel", {"live", "-c", "9"}, 7, "channel 9 is out of range"},
        {"camera_channel", {"ptz", "up", "-d", kCamera, "-c", "1"}, 7, "192.168.1.70:8000 has channels 0 to 0"},
        {"play_channel", QStringList{"play", "-c", "5"} + spanArguments, 7, "channel 5 is out of range"},
        // Targets that cannot be written.
        {"missing_directory", QStringList{"download", "--index", "1", "@/missing/x.bin"} + spanArguments, 8,
         "the directory"},
        {"target_is_directory", QStringList{"download", "--index", "1", "@"} + spanArguments, 8, "it is a directory"},
        {"target_exists", QStringList{"download", "--index", "1", "@/devices.json"} + spanArguments, 8,
         "it exists (add --overwrite to replace it)"},
        {"live_output_missing_directory", {"live", "-o", "@/missing/live.bin"}, 8, "cannot write"},
        // No recording where asked.
        {"index_beyond_list", QStringList{"download", "--index", "3", "@/x.avi"} + spanArguments, 10,
         "there is no recording 3: channel 0 has 2"},
        {"time_without_recording", {"download", "--at", "2025-01-10 12:00", "@/x.avi"}, 10,
         "no recording of channel 0 covers 2025-01-10 12:00:00"},
        {"span_without_recording", {"play", "--from", "2025-01-11 00:00", "--to", "2025-01-12 00:00"}, 10,
         "has no recording"},
        // Usage.
        {"unknown_command", {"frob"}, 2, "unknown command \"frob\""},
        {"no_command", {}, 2, "no command given"},
        {"unknown_option", {"info", "--bogus"}, 2, "unknown option --bogus (see \"pexa help info\")"},
        {"download_without_file", QStringList{"download", "--index", "1"} + spanArguments, 2, "one output FILE"},
        {"download_index_and_at", {"download", "--index", "1", "--at", "2025-01-10 08:00", "@/x.avi"}, 2,
         "either --index N or --at TIME"},
        {"seconds_not_a_number", {"live", "--seconds", "abc"}, 2, "--seconds wants seconds"},
        {"port_out_of_range", {"info", "-d", "192.168.1.64:70000"}, 2, "not a number from 1 to 65535"},
        {"unknown_ptz_action", {"ptz", "jump"}, 2, "unknown PTZ action \"jump\""},
        {"preset_without_number", {"ptz", "preset-goto"}, 2, "wants a number"},
        {"write_names", {"config", "set", "names"}, 2, "only the network settings can be written"},
        {"malformed_address", {"config", "set", "network", "--gateway", "10.0.1"}, 2, "--gateway wants an IPv4 address"},
        {"bad_speed", QStringList{"play", "--index", "1", "--speed", "3"} + spanArguments, 2, "--speed wants"},
        // The adapter itself.
        {"no_adapter", {"--adapter", "@/missing/libPexaAdapter.so", "search"}, 3, "cannot load the adapter"},
        {"not_an_adapter", {"--adapter", "@/devices.json", "search"}, 3, "cannot load the adapter"},
    };
}

class BadInput : public PexaCliTest, public ::testing::WithParamInterface<BadInputCase> {
protected:
    // Turns "@" into the directory of this test's devices, so "@/x.avi" becomes a file inside it
    // and a bare "@" the directory itself. Every "@" in an argument is replaced, so a row cannot
    // pass a literal one.
    QStringList Arguments(const QStringList& arguments) const {
        QStringList resolved;
        // The loop takes each argument by value because QString::replace edits in place; the
        // shared table row stays unchanged.
        for (QString argument : arguments) resolved << argument.replace("@", m_devices->Directory());
        return resolved;
    }
};

// Runs once per table row. The checks after the first are EXPECTs, so one failing run reports a
// wrong code, a wrong message and a leftover file together.
TEST_P(BadInput, EndsWithItsExitCodeAndMessage) {
    const BadInputCase& c = GetParam();
    const PexaResult result = Pexa(Arguments(c.arguments));
    // Has to hold before the rest: a run that did not finish has no exit code worth comparing.
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
    EXPECT_TRUE(result.err.contains("pexa: error: ")) << Describe(result);
    EXPECT_TRUE(result.err.contains(c.message)) << "missing \"" << c.message << "\"\n" << Describe(result);
    // Both paths are checked for every row, also where the arguments name neither. They matter for
    // rows such as "no_such_hour", which names x.avi as its output, and "missing_directory", where
    // the program must not create the folder to make the target writable.
    EXPECT_FALSE(QFile::exists(m_devices->PathOf("x.avi"))) << "a file was left behind";
    EXPECT_FALSE(QFile::exists(m_devices->PathOf("missing"))) << "a directory was left behind";
}

// Without the name function GoogleTest would number the cases; with it a failure reads as
// Pexa/BadInput.EndsWithItsExitCodeAndMessage/unknown_address.
INSTANTIATE_TEST_SUITE_P(Pexa, BadInput, ::testing::ValuesIn(BadInputCases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& param) { return param.param.name; });

// The device drops the connection (the simulation hook disconnects it right
// after the named call): the command ends with exit code 9.
struct NotAnsweringCase {
    const char* name;
    // Independent of the command under test: the "events" row drops the connection after "login".
    const char* after;  // PEXA_TEST_DISCONNECT_AFTER
    QStringList arguments;
    const char* message;
};

// Names the case in test listings.
void PrintTo(const NotAnsweringCase& c, std::ostream* os) { *os << c.name; }

class DeviceStopsAnswering : public PexaCliTest, public ::testing::WithParamInterface<NotAnsweringCase> {};

// The exit code is the same for every row, so it stands here and not in the table. For "live" and
// "events", which ask for 30 seconds, code 9 also tells a noticed disconnection from a run that
// simply reached its end.
TEST_P(DeviceStopsAnswering, EndsWithExitCodeNine) {
    const NotAnsweringCase& c = GetParam();
    QStringList arguments;
    // Same replacement as BadInput::Arguments, which belongs to a different fixture class and
    // cannot be called from here.
    for (QString argument : c.arguments) arguments << argument.replace("@", m_devices->Directory());
    const PexaResult result = Pexa(arguments, HookedEnvironment("PEXA_TEST_DISCONNECT_AFTER", c.after));
    ASSERT_TRUE(result.finished) << Describe(result);
    EXPECT_EQ(result.exitCode, 9) << Describe(result);
    EXPECT_TRUE(result.err.contains(c.message)) << "missing \"" << c.message << "\"\n" << Describe(result);
}

// The "download" row checks only the code and message. Whether x.avi remains depends on how much
// arrived, which the next test examines.
INSTANTIATE_TEST_SUITE_P(
    Pexa, DeviceStopsAnswering,
    ::testing::Values(
        NotAnsweringCase{"records", "login", {"records", "--from", kSpanFrom, "--to", kSpanTo},
                         "the device stopped answering the record search"},
        NotAnsweringCase{"live", "live", {"live", "--seconds", "30"}, "the device stopped answering"},
        NotAnsweringCase{"events", "login", {"events", "--seconds", "30"}, "the device stopped answering"},
        NotAnsweringCase{"download", "download", {"download", "--index", "1", "--from", kSpanFrom, "--to", kSpanTo, "@/x.avi"},
                         "the device stopped answering after"}),
    [](const ::testing::TestParamInfo<NotAnsweringCase>& param) { return param.param.name; });

// The connection drops right after the download call, so some data may or may not have arrived
// first. Both outcomes are accepted, and the program's own message decides which file state is
// right.
TEST_F(PexaCliTest, ADownloadThatReceivedNothingLeavesNoFile) {
    const QString target = m_devices->PathOf("nothing.avi");
    const PexaResult result = Pexa({"download", "--at", "2025-01-10 08:00:05", target},
                                   HookedEnvironment("PEXA_TEST_DISCONNECT_AFTER", "download"));
    ASSERT_EQ(result.exitCode, 9) << Describe(result);
    // "nothing was received" must go with no file at all; with any other message the partial file
    // has to be there.
    if (result.err.contains("nothing was received")) {
        EXPECT_FALSE(QFile::exists(target));
    } else {
        EXPECT_TRUE(QFile::exists(target)) << "a file that received data is kept";
    }
}

TEST_F(PexaCliTest, SaysSoWhenTheLibraryRefusedTheDeviceFile) {
    const QString broken = m_devices->PathOf("broken.json");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The JSON is well formed, but its video entry names a file that this test never creates.
    file.write(R"({"devices": [{"address": "10.0.0.5", "port": 8000, "user": "admin", "video": "missing.h264"}]})");
    // Closing flushes the buffered text, so the program started next reads the whole file.
    file.close();
    const PexaResult result = RunPexa({"--device-file", broken, "info"});
    EXPECT_EQ(result.exitCode, 4) << Describe(result);
    EXPECT_TRUE(result.err.contains("no device answers at 10.0.0.5:8000: the network library knows no device at all"))
        << Describe(result);
}

// The notice is looked for in standard output, where events are printed, while the run as a whole
// still fails with code 9.
TEST_F(PexaCliTest, EventsShowsTheDisconnectionNotice) {
    const PexaResult result =
        Pexa({"events", "--seconds", "30"}, HookedEnvironment("PEXA_TEST_DISCONNECT_AFTER", "login"));
    ASSERT_EQ(result.exitCode, 9) << Describe(result);
    EXPECT_TRUE(result.out.contains("login 1  disconnected (192.168.1.64:8000)")) << Describe(result);
}

}  // namespace
}  // namespace pexatest
