// What users of command-line tools expect of pexa: JSON that scripts can
// read, --quiet, its own usage errors, date-only times, standard output as
// the stream's target, a non-zero exit when standard output cannot be
// written, and refusals of channels it cannot serve truthfully.
#include "TestDevices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <functional>
#include <ostream>
#include <vector>

namespace pexatest {
namespace {

// Every line of standard output as a JSON object; an empty list when any
// line is not one.
std::vector<QJsonObject> JsonLines(const QByteArray& out) {
    // Blank pieces are skipped because splitting output that ends in a newline leaves an empty
    // last piece, which would otherwise fail to parse.
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // One bad line throws away the objects gathered so far, so a stray status line on standard
        // output empties the list and fails the caller's check. A line holding a bare array or
        // number is refused too, even where it parses.
        if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
        objects.push_back(document.object());
    }
    return objects;
}

// One run of pexa with the check of its output. The name becomes part of the test's name, so
// googletest needs it to be unique and made of letters, digits and underscores.
struct JsonCase {
    const char* name;
    QStringList arguments;
    // Returns void because the ASSERT macros leave the function they stand in with a plain return.
    // A failed ASSERT therefore ends this check only, not the test body that called it.
    std::function<void(const std::vector<QJsonObject>&)> check;
    // Stands last so that a case can leave it out; the two events cases replace it with an
    // environment that makes something happen during the run.
    QProcessEnvironment environment = DefaultEnvironment();
};

// Names the case in test listings.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

std::vector<JsonCase> JsonCases() {
    return {
        {"search", {"search", "--json"},
         [](const std::vector<QJsonObject>& objects) {
             // Comes before objects[0] is read, as in the other checks: JsonLines returns an empty
             // list for output that is not JSON, and indexing that would be undefined.
             ASSERT_EQ(objects.size(), 1u);
             const QJsonArray devices = objects[0]["devices"].toArray();
             ASSERT_EQ(devices.size(), 2);
             EXPECT_EQ(devices[0].toObject()["address"].toString(), "192.168.1.64");
             EXPECT_EQ(devices[0].toObject()["port"].toInt(), 8000);
             EXPECT_EQ(devices[0].toObject()["label"].toString(), "recorder-1");
         }},
        {"info", {"info", "--json"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonObject info = objects[0];
             // Address and port are joined in one string here, while search reports them as two
             // fields.
             EXPECT_EQ(info["device"].toString(), "192.168.1.64:8000");
             EXPECT_EQ(info["login"].toInt(), 1);
             EXPECT_EQ(info["channelTotal"].toInt(), kRecorderChannels);
             // With no IP channels the total and the video channels are the same number.
             EXPECT_EQ(info["videoChannels"].toInt(), kRecorderChannels);
             EXPECT_EQ(info["ipChannels"].toInt(), 0);
             EXPECT_EQ(info["alarmInputs"].toInt(), 4);
             EXPECT_EQ(info["alarmOutputs"].toInt(), 2);
             EXPECT_EQ(info["diskCount"].toInt(), 2);
             EXPECT_EQ(info["deviceType"].toInt(), 1);
             EXPECT_EQ(info["deviceTypeName"].toString(), "recorder");
             const QJsonArray names = info["channelNames"].toArray();
             ASSERT_EQ(names.size(), kRecorderChannels);
             // Channels count from 0, so entry 1 is the second channel, whose own number must
             // agree with its place in the array.
             EXPECT_EQ(names[1].toObject()["channel"].toInt(), 1);
             EXPECT_EQ(names[1].toObject()["name"].toString(), "Gate 2");
         }},
        {"records", {"records", "--json", "--from", kDay, "--to", "2025-01-11"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonObject list = objects[0];
             EXPECT_EQ(list["channel"].toInt(), 0);
             EXPECT_EQ(list["from"].toString(), "2025-01-10 00:00:00");
             // The start of 2025-01-10 counted as UTC. The end is 1736553600, exactly 86400
             // seconds later, because a date alone in --to means the start of that day and not its
             // end.
             EXPECT_EQ(list["fromSeconds"].toInteger(), 1736467200);
             EXPECT_EQ(list["toSeconds"].toInteger(), 1736553600);
             const QJsonArray recordings = list["recordings"].toArray();
             ASSERT_EQ(recordings.size(), 2);
             const QJsonObject first = recordings[0].toObject();
             // Recordings are numbered from 1, channels from 0.
             EXPECT_EQ(first["index"].toInt(), 1);
             EXPECT_EQ(first["channel"].toInt(), 0);
             EXPECT_EQ(first["fileName"].toString(), "ch00_0800.rec");
             EXPECT_EQ(first["start"].toString(), "2025-01-10 08:00:00");
             // Eight hours after the start of the day: 1736467200 + 8 * 3600 = 1736496000. The end
             // and the length are both tied to kFirstRecordingSeconds, so the three fields have to
             // agree with each other.
             EXPECT_EQ(first["startSeconds"].toInteger(), 1736496000);
             EXPECT_EQ(first["endSeconds"].toInteger(), 1736496000 + kFirstRecordingSeconds);
             EXPECT_EQ(first["seconds"].toInt(), kFirstRecordingSeconds);
             EXPECT_GT(first["fileSizeKB"].toInt(), 0);
             EXPECT_EQ(recordings[1].toObject()["index"].toInt(), 2);
         }},
        {"config_names", {"config", "get", "names", "--json"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonArray names = objects[0]["channelNames"].toArray();
             ASSERT_EQ(names.size(), kRecorderChannels);
             EXPECT_EQ(names[1].toObject()["name"].toString(), "Gate 2");
             EXPECT_EQ(names[2].toObject()["name"].toString(), "");
         }},
        {"config_names_raw", {"config", "get", "names", "--raw", "--json"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonArray names = objects[0]["channelNames"].toArray();
             ASSERT_EQ(names.size(), kRecorderChannels);
             // With --raw a name comes as the hexadecimal digits of its bytes, in capitals under
             // its own key; the eight digits here are four bytes.
             EXPECT_EQ(names[0].toObject()["hex"].toString(), "B4F3C3C5");
         }},
        {"config_audio", {"config", "get", "audio", "--json"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonObject audio = objects[0]["audioFormat"].toObject();
             EXPECT_EQ(audio["encoding"].toString(), "PCM");
             EXPECT_EQ(audio["formatTag"].toInt(), 1);
             // Follows from the other fields: 1 channel of 16 bits is 2 bytes per sample frame.
             EXPECT_EQ(audio["blockAlign"].toInt(), 2);
             EXPECT_EQ(audio["bitsPerSample"].toInt(), 16);
             EXPECT_EQ(audio["sampleRate"].toInt(), 8000);
             EXPECT_EQ(audio["channels"].toInt(), 1);
         }},
        {"config_network", {"config", "get", "network", "--json"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonObject network = objects[0]["network"].toObject();
             EXPECT_EQ(network["address"].toString(), "192.168.1.64");
             EXPECT_EQ(network["mask"].toString(), "255.255.255.0");
             EXPECT_EQ(network["gateway"].toString(), "192.168.1.1");
             EXPECT_EQ(network["port"].toInt(), 8000);
             EXPECT_EQ(network["dataPort"].toInt(), 554);
             EXPECT_EQ(network["label"].toString(), "recorder-1");
             // Comparing the whole array checks order and length as well as the values. The extra
             // parentheses keep the preprocessor from taking the commas inside the braces for
             // macro arguments.
             EXPECT_EQ(network["flags"].toArray(), (QJsonArray{1, 0, 1, 0}));
         }},
        // One object per line, nothing else on standard output.
        {"events", {"events", "--json", "--seconds", "1"},
         [](const std::vector<QJsonObject>& objects) {
             ASSERT_EQ(objects.size(), 1u);
             const QJsonObject message = objects[0];
             EXPECT_EQ(message["event"].toString(), "message");
             EXPECT_EQ(message["login"].toInt(), 1);
             EXPECT_EQ(message["code"].toInt(), 1);
             EXPECT_EQ(message["name"].toString(), "motion");
             EXPECT_EQ(message["statuses"].toArray(), (QJsonArray{QJsonObject{{"channel", 2}, {"status", 1}}}));
             // The moment of the message is not known beforehand, so only a lower bound and the
             // shape are checked: "2025-01-10 00:00:00" has 10 + 1 + 8 = 19 characters.
             EXPECT_GT(message["timeSeconds"].toInteger(), 1736467200);
             EXPECT_EQ(message["time"].toString().size(), 19);
         },
         HookedEnvironment("PEXA_TEST_MESSAGE", "2,4,1")},
        {"events_disconnected", {"events", "--json", "--seconds", "30"},
         [](const std::vector<QJsonObject>& objects) {
             // The connection is lost well within the 30 seconds asked for, and that loss must be
             // the only thing printed. The test body expects exit code 9 for this case.
             ASSERT_EQ(objects.size(), 1u);
             EXPECT_EQ(objects[0]["event"].toString(), "disconnected");
             EXPECT_EQ(objects[0]["address"].toString(), "192.168.1.64");
             EXPECT_EQ(objects[0]["port"].toInt(), 8000);
         },
         HookedEnvironment("PEXA_TEST_DISCONNECT_AFTER", "login")},
    };
}

class JsonOutput : public PexaCliTest, public ::testing::WithParamInterface<JsonCase> {};

// Runs each case of JsonCases and passes its standard output through JsonLines to the case's own
// check. Exit code and format are judged here, field values in the case.
TEST_P(JsonOutput, PrintsOnlyObjectsWithTheDocumentedFields) {
    const JsonCase& c = GetParam();
    const PexaResult result = Pexa(c.arguments, c.environment);
    ASSERT_TRUE(result.finished) << Describe(result);
    // The expected exit code is read off the case's environment: 9 when the device is made to
    // disconnect, otherwise 0. A new case that ends with another code needs a further choice here.
    const bool disconnects = c.environment.contains("PEXA_TEST_DISCONNECT_AFTER");
    EXPECT_EQ(result.exitCode, disconnects ? 9 : 0) << Describe(result);
    const std::vector<QJsonObject> objects = JsonLines(result.out);
    // Not an ASSERT, so the check still runs after a failure; it copes with an empty list because
    // each check first asserts that there is exactly one object.
    EXPECT_FALSE(objects.empty()) << "not JSON lines\n" << Describe(result);
    c.check(objects);
}

INSTANTIATE_TEST_SUITE_P(Pexa, JsonOutput, ::testing::ValuesIn(JsonCases()),
                         [](const ::testing::TestParamInfo<JsonCase>& param) { return param.param.name; });

// A command line that pexa must refuse, with the exit code and a part of the message it must give.
struct UsageCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    const char* message;  // in standard error
};

// Names the case in test listings.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageError : public PexaCliTest, public ::testing::WithParamInterface<UsageCase> {};

// A refusal has to be recognisable by scripts: the prefix opens standard error, with nothing ahead
// of it, and standard output stays empty so that a reader of the pipe gets no half result.
TEST_P(UsageError, IsToldInPexasOwnWords) {
    const UsageCase& c = GetParam();
    const PexaResult result = Pexa(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << Describe(result);
    EXPECT_TRUE(result.err.startsWith("pexa: error: ")) << Describe(result);
    EXPECT_TRUE(result.err.contains(c.message)) << "missing \"" << c.message << "\"\n" << Describe(result);
    EXPECT_TRUE(result.out.isEmpty()) << Describe(result);
}

// Code 2 is for a command line of the wrong form. The last case differs: the option and its value
// are both there, but month 13 makes the value unreadable, which gives 6.
INSTANTIATE_TEST_SUITE_P(
    Pexa, UsageError,
    ::testing::Values(
        UsageCase{"extra_argument", {"search", "extra"}, 2, "search does not take the argument \"extra\""},
        UsageCase{"extra_config_argument", {"config", "get", "names", "again"}, 2, "does not take the argument \"again\""},
        UsageCase{"extra_help_argument", {"help", "records", "download"}, 2, "help takes one command name"},
        UsageCase{"help_all_is_not_an_option", {"--help-all"}, 2, "unknown option --help-all"},
        UsageCase{"unknown_short_option", {"records", "-x"}, 2, "unknown option -x"},
        UsageCase{"missing_value", {"records", "--from"}, 2, "--from needs a value"},
        UsageCase{"json_with_set", {"config", "set", "network", "--label", "x", "--json"}, 2, "--json goes with config get"},
        UsageCase{"date_only_still_checked", {"records", "--from", "2025-13-01"}, 6, "\"2025-13-01\" cannot be read"}),
    [](const ::testing::TestParamInfo<UsageCase>& param) { return param.param.name; });

TEST_F(PexaCliTest, TakesADateAloneAsTheStartOfItsDay) {
    const PexaResult result = Pexa({"records", "--from", kDay, "--to", "2025-01-11"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The newline after the count is part of the search, so that 2 recordings cannot be confused
    // with 20 or more.
    EXPECT_TRUE(result.out.contains("from 2025-01-10 00:00:00 to 2025-01-11 00:00:00: 2\n")) << Describe(result);
}

TEST_F(PexaCliTest, QuietDownloadPrintsNothing) {
    const QString target = m_devices->PathOf("quiet.bin");
    const PexaResult result = Pexa({"-q", "download", "--at", "2025-01-10 09:00:05", target});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    EXPECT_TRUE(result.out.isEmpty()) << Describe(result);
    EXPECT_TRUE(result.err.isEmpty()) << Describe(result);
    // Silence alone would also fit a run that did nothing, so the file must have been written.
    EXPECT_GT(QFile(target).size(), 0);
}

// With "-" as the target the two streams must not mix: a single line of the report on standard
// output would damage the video data for the program reading it.
TEST_F(PexaCliTest, LiveStreamGoesToStandardOutputAndTheReportToStandardError) {
    const PexaResult result = Pexa({"live", "--seconds", "1", "-o", "-"});
    ASSERT_EQ(result.exitCode, 0) << Describe(result);
    // The plain stream: the first frame is an I frame.
    EXPECT_TRUE(result.out.startsWith(QByteArray("\xB4\x7E\x2D\xFD", 4))) << result.out.left(16).toHex().toStdString();
    // How much arrives in one second depends on timing, so this is a lower bound that merely shows
    // a stream was running rather than one header.
    EXPECT_GT(result.out.size(), 10000);
    EXPECT_TRUE(result.err.contains("live channel 0 for")) << result.err.toStdString();
}

// Uses QProcess directly because standard output has to be connected to a device file before the
// program starts.
TEST_F(PexaCliTest, AFailedWriteToStandardOutputEndsWithAnError) {
    QProcess process;
    process.setProgram(PEXA_CLI_PATH);
    process.setArguments(WithDeviceFile({"search"}));
    process.setProcessEnvironment(DefaultEnvironment());
    // On Linux each write to this device fails for lack of space. Output is commonly buffered, so
    // such a failure may show only when the buffer is flushed, and pexa must notice it even then.
    process.setStandardOutputFile("/dev/full");
    process.start();
    // Also false when the program could not be started, so the exit code below is read only from a
    // run that ended.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 8);
    // The search stops at the colon because the system's reason follows, and its wording may
    // differ.
    EXPECT_TRUE(process.readAllStandardError().contains("pexa: error: cannot write to standard output: "));
}

// A recorder of 300 channels: record commands name a recording's channel
// in one byte, so channel 256 would find channel 0's recordings.
class LargeRecorder : public PexaCliTest {
protected:
    // The base class is set up first because m_devices is needed at once for the path. The QFile
    // is local, so its destructor flushes and closes the device file before a test starts pexa on
    // it.
    void SetUp() override {
        PexaCliTest::SetUp();
        m_file = m_devices->PathOf("large.json");
        QFile file(m_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QString video = QString(PEXA_FIXTURES_DIR) + "/h264_704x576_25fps.h264";
        // The recorder has 300 channels, but only the first entry in "channels" is given a
        // recording, ten seconds from 08:00:00.
        file.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{QJsonObject{
                                     {"address", "10.0.0.9"}, {"port", 8000}, {"user", "admin"},
                                     {"channelCount", 300}, {"videoChannelCount", 300}, {"video", video},
                                     {"channels", QJsonArray{QJsonObject{{"recordings", QJsonArray{QJsonObject{
                                                      {"start", "2025-01-10 08:00:00"},
                                                      {"end", "2025-01-10 08:00:10"}}}}}}}}}}})
                       .toJson());
    }
    // Puts this class's device file ahead of the command, so each run sees the large recorder.
    PexaResult Large(const QStringList& arguments) const { return RunPexa(QStringList{"--device-file", m_file} + arguments); }

    QString m_file;
};

// Cut to one byte, 256 becomes 0. The time 08:00:05 lies inside channel 0's recording of 08:00:00
// to 08:00:10, so a number cut short would find video of the wrong channel and appear to succeed.
TEST_F(LargeRecorder, RefusesChannelsBeyondOneByteForRecordCommands) {
    for (const QStringList& arguments :
         {QStringList{"records", "-c", "256"}, QStringList{"download", "-c", "256", "--at", "2025-01-10 08:00:05",
                                                          m_devices->PathOf("x.bin")},
          QStringList{"play", "-c", "256", "--at", "2025-01-10 08:00:05", "--seconds", "1"}}) {
        const PexaResult result = Large(arguments);
        EXPECT_EQ(result.exitCode, 7) << Describe(result);
        EXPECT_TRUE(result.err.contains("channel 256 cannot be reached by record commands")) << Describe(result);
    }
    // The refusal must come before the target is created, so no empty file is left behind.
    EXPECT_FALSE(QFile::exists(m_devices->PathOf("x.bin")));
    // The other commands reach every channel the device has.
    const PexaResult live = Large({"live", "-c", "299", "--seconds", "0.5"});
    EXPECT_EQ(live.exitCode, 0) << Describe(live);
    // Channels count from 0, so 299 is the last of 300 and 300 the first that does not exist. It
    // gives 7 as well, though live is not bound by the one-byte limit.
    const PexaResult beyond = Large({"live", "-c", "300", "--seconds", "0.5"});
    EXPECT_EQ(beyond.exitCode, 7) << Describe(beyond);
    // The largest number that fits in one byte; together with 256 above it pins both sides of the
    // limit.
    const PexaResult last = Large({"records", "-c", "255"});
    EXPECT_EQ(last.exitCode, 0) << Describe(last);
}

// A hybrid recorder of 2 analogue and 2 IP channels: every command reaches
// the four channels its log-in report counts and refuses the fifth with the
// exit code for a channel the device does not have.
TEST_F(PexaCliTest, AChannelOutsideTheDeviceGivesExitCodeSevenOnEveryCommand) {
    const QString path = m_devices->PathOf("hybrid.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString video = QString(PEXA_FIXTURES_DIR) + "/h264_704x576_25fps.h264";
    file.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{QJsonObject{
                                 {"address", "10.0.0.8"}, {"port", 8000}, {"user", "admin"}, {"channelCount", 2},
                                 {"videoChannelCount", 2}, {"ipChannelCount", 2}, {"deviceKind", 1}, {"video", video}}}}})
                   .toJson());
    // The QFile stays in scope for the whole test, so it is closed by hand; otherwise buffered
    // text might not be on disk when pexa reads the file.
    file.close();
    const auto run = [&](const QStringList& arguments) { return RunPexa(QStringList{"--device-file", path} + arguments); };
    const PexaResult info = run({"info"});
    // The file says deviceKind 1 and also gives IP channels; the report is expected to show type
    // 4, a hybrid. The total is 2 analogue + 2 IP = 4, which makes 0 to 3 the valid channels.
    EXPECT_TRUE(info.out.contains("hybrid recorder (type 4)")) << Describe(info);
    EXPECT_TRUE(info.out.contains("channels (analogue + IP)   4\n")) << Describe(info);
    EXPECT_TRUE(info.out.contains("video channels (IP)        2\n")) << Describe(info);
    // Channel 3 lies beyond the two analogue channels, so it opens only if the IP channels are
    // counted in the range.
    EXPECT_EQ(run({"live", "-c", "3", "--seconds", "0.3"}).exitCode, 0);
    const QString target = m_devices->PathOf("y.bin");
    // Channel 4 is the first number past the end. Every command must give the same message and
    // code, so the range has to be checked the same way for live, recorded and control commands.
    for (const QStringList& arguments :
         {QStringList{"live", "-c", "4"}, QStringList{"records", "-c", "4"}, QStringList{"ptz", "up", "-c", "4"},
          QStringList{"play", "-c", "4", "--from", kDay, "--to", "2025-01-11"},
          QStringList{"download", "-c", "4", "--at", "2025-01-10 08:00", target}}) {
        const PexaResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 7) << Describe(result);
        EXPECT_TRUE(result.err.contains("channel 4 is out of range: 10.0.0.8:8000 has channels 0 to 3")) << Describe(result);
    }
    EXPECT_FALSE(QFile::exists(target));
}

// The network library refuses a device file with a directory as media and
// says why, naming the key; pexa still runs (here: finds no device).
TEST_F(PexaCliTest, ARefusedDeviceFileIsExplainedByTheNetworkLibrary) {
    const QString path = m_devices->PathOf("directory-media.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{"devices", QJsonArray{QJsonObject{
                                 {"address", "10.0.0.8"}, {"port", 8000}, {"user", "admin"}, {"video", m_devices->Directory()}}}}})
                   .toJson());
    file.close();
    // A refused file leaves pexa without devices. For search an empty result is still a valid
    // answer, hence 0, while info needs a device to ask and ends with 4.
    const PexaResult search = RunPexa({"--device-file", path, "search"});
    EXPECT_EQ(search.exitCode, 0) << Describe(search);
    EXPECT_TRUE(search.out.contains("no devices found")) << Describe(search);
    // Devices are counted from 0 in the message, so this names the only entry in the file and the
    // key at fault.
    EXPECT_TRUE(search.err.contains("was refused: device 0: \"video\"")) << Describe(search);
    EXPECT_TRUE(search.err.contains("it is a directory")) << Describe(search);
    const PexaResult info = RunPexa({"--device-file", path, "info"});
    EXPECT_EQ(info.exitCode, 4) << Describe(info);
    EXPECT_TRUE(info.err.contains("knows no device at all")) << Describe(info);
}

// The man page and the bash completion name every command and every option
// that pexa's help knows, and the README every long option, so they cannot
// drift apart.
QByteArray ReadSource(const char* name) {
    // The name is relative to the command-line program's source directory. A file that cannot be
    // opened gives the same empty result as an empty one, so callers must check for that.
    QFile file(QString(PEXA_CLI_SOURCE_DIR) + "/" + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "--from", "-c", ... of the option lines of a help text.
QStringList OptionsOf(const QByteArray& help) {
    QStringList options;
    // Both forms are optional: a line such as "  -c, --channel N" gives -c and --channel, while "
    // --json" gives only --json. Indented lines without an option match too, with both groups
    // empty, and are dropped in the loop.
    const QRegularExpression line("^\\s+(-\\w)?(?:, )?(--[\\w-]+)?", QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(QString::fromUtf8(help)); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        for (int group : {1, 2})
            if (!found.captured(group).isEmpty()) options << found.captured(group);
    }
    return options;
}

// A plain word boundary would not do, since a hyphen is no word character. Here the neighbours may
// be neither word characters nor hyphens, so "--from" is not found in "--from-start", nor "-c" in
// "--channel".
bool HasWord(const QString& text, const QString& word) {
    return QRegularExpression("(^|[^\\w-])" + QRegularExpression::escape(word) + "($|[^\\w-])").match(text).hasMatch();
}

// What the bash completion offers after "pexa WORDS..." for the word `current`.
QStringList Completions(const QStringList& words, const QString& current) {
    // Runs the real completion function in bash instead of parsing its source, by filling in the
    // variables that bash sets when the user presses Tab.
    QProcess bash;
    QString line = "pexa";
    for (const QString& word : words) line += " " + word;
    // For the words {"records"} and the current word "-" this builds COMP_WORDS=(pexa records "-")
    // with COMP_CWORD=2, the index of the current word. The words are pasted in unquoted, so they
    // must be plain names; the path and the current word come as $1 and $2 and need no escaping.
    const QString script = "source \"$1\"; COMP_WORDS=(" + line + " \"$2\"); COMP_CWORD=" +
                           QString::number(words.size() + 1) + "; _pexa; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The "bash" after the script becomes $0, which makes the completion file $1 and the current
    // word $2.
    bash.start("bash", {"-c", script, "bash", QString(PEXA_CLI_SOURCE_DIR) + "/pexa.bash-completion", current});
    // If bash is absent or hangs the list is empty, and the test then reports each option as not
    // offered.
    if (!bash.waitForFinished(30000)) return {};
    return QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Takes pexa's own help as the list of what exists and checks the documents against it, one way
// only: names in the documents that the help lacks are not reported.
TEST(PexaDocumentation, ManPageAndCompletionKnowEveryCommandAndOption) {
    // Manual page source writes a hyphen as "\-"; turning it back lets options be searched for as
    // the help prints them.
    const QString manPage = QString::fromUtf8(ReadSource("pexa.1")).replace("\\-", "-");
    const QString readme = QString::fromUtf8(ReadSource("../../README.md"));
    // Without this a wrong path would show up as a long list of missing options instead of one
    // clear failure.
    ASSERT_FALSE(manPage.isEmpty());
    ASSERT_FALSE(readme.isEmpty());
    const PexaResult help = RunPexa({"--help"});
    ASSERT_EQ(help.exitCode, 0) << Describe(help);
    const QString commandsPart = QString::fromUtf8(help.out.mid(help.out.indexOf("Commands:")));
    QStringList commands;
    // Exactly two blanks before the name: more deeply indented continuation lines have a third
    // blank there and do not match. The search ends at the first blank line after "Commands:", so
    // later sections add no false commands.
    const QRegularExpression commandLine("^  ([a-z]+) ", QRegularExpression::MultilineOption);
    for (auto match = commandLine.globalMatch(commandsPart.left(commandsPart.indexOf("\n\n"))); match.hasNext();)
        commands << match.next().captured(1);
    // Should the layout of the help change so that the pattern finds nothing, the loop over
    // commands would be empty and the test would pass without checking anything.
    ASSERT_GE(commands.size(), 9) << help.out.toStdString();
    // An empty first word must bring up both the commands and the general options, so this one
    // list serves both loops.
    const QStringList offeredCommands = Completions({}, "");
    for (const QString& option : OptionsOf(help.out)) {
        EXPECT_TRUE(HasWord(manPage, option)) << "the man page does not name " << option.toStdString();
        EXPECT_TRUE(offeredCommands.contains(option)) << "the completion does not offer " << option.toStdString();
    }
    for (const QString& command : commands) {
        // The blank or line end after the name keeps a longer heading that merely begins with the
        // same letters from counting as this command's section.
        EXPECT_TRUE(manPage.contains(".SS " + command + " ") || manPage.contains(".SS " + command + "\n"))
            << "the man page has no section for " << command.toStdString();
        EXPECT_TRUE(offeredCommands.contains(command)) << "the completion does not offer " << command.toStdString();
        const PexaResult commandHelp = RunPexa({"help", command});
        ASSERT_EQ(commandHelp.exitCode, 0) << Describe(commandHelp);
        // A lone "-" as the current word asks the completion for the options of this command.
        const QStringList offered = Completions({command}, "-");
        for (const QString& option : OptionsOf(commandHelp.out)) {
            EXPECT_TRUE(HasWord(manPage, option)) << "the man page does not name " << option.toStdString();
            // Short options are let through here, since the README has to name only the long ones.
            EXPECT_TRUE(!option.startsWith("--") || HasWord(readme, option))
                << "the README does not name " << option.toStdString();
            EXPECT_TRUE(offered.contains(option))
                << "the completion does not offer " << option.toStdString() << " for " << command.toStdString();
        }
    }
}

}  // namespace
}  // namespace pexatest
