/*
 * Builds the JSON description of two simulated devices, writes it into a temporary directory, and
 * runs pexa against it. SetUp creates a TestDevices, whose constructor writes the file; both Pexa
 * overloads then pass through WithDeviceFile, so a test's arguments reach RunPexa with that file's
 * path in front. SetUp must have run before either is called, since they dereference m_devices.
 */
#include "TestDevices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pexatest {

namespace {

// A null fileName leaves the key out of the object altogether, rather than storing an empty or
// null value.
QJsonObject Recording(const char* start, const char* end, const char* fileName) {
    QJsonObject recording{{"start", start}, {"end", end}};
    if (fileName != nullptr) recording.insert("fileName", fileName);
    return recording;
}

// Address and port are literals here and must stay in step with kRecorder, while password and
// channel count come from the header's constants.
QJsonObject Recorder() {
    const QString fixtures = PEXA_FIXTURES_DIR;
    // 08:00:00 to 08:00:20 gives the 20 seconds of kFirstRecordingSeconds; change both together.
    QJsonArray channel0{Recording("2025-01-10 08:00:00", "2025-01-10 08:00:20", "ch00_0800.rec"),
                        Recording("2025-01-10 09:00:00", "2025-01-10 09:00:10", nullptr)};
    return QJsonObject{
        {"name", "Recorder"},
        {"address", "192.168.1.64"},
        {"port", 8000},
        {"user", "admin"},
        {"password", kRecorderPassword},
        {"channelCount", kRecorderChannels},
        {"alarmInCount", 4},
        {"alarmOutCount", 2},
        {"diskCount", 2},
        {"videoChannelCount", kRecorderChannels},
        {"deviceKind", 0},
        {"codePage", "GBK"},
        {"channelNames", QJsonArray{QString::fromUtf8("大门"), "Gate 2"}},
        {"network", QJsonObject{{"gateway", "192.168.1.1"}, {"dataPort", 554}, {"label", "recorder-1"}}},
        {"netFlags", QJsonArray{1, 0, 1, 0}},
        {"video", fixtures + "/h264_704x576_25fps.h264"},
        {"audio", fixtures + "/alaw_8000hz_mono.alaw"},
        {"channels", QJsonArray{QJsonObject{{"recordings", channel0}}}},
    };
}

// Address and port together must match kCamera.
QJsonObject Camera() {
    return QJsonObject{
        {"name", "Camera"},     {"address", "192.168.1.70"}, {"port", 8000},           {"user", "operator"},
        {"password", "cam-1"},  {"channelCount", 1},         {"videoChannelCount", 1}, {"deviceKind", 3},
        {"video", QString(PEXA_FIXTURES_DIR) + "/h264_704x576_25fps.h264"},
    };
}

}  // namespace

// The local QFile closes on return, which flushes the JSON before pexa is started.
TestDevices::TestDevices() {
    if (!m_dir.isValid()) return;
    m_deviceFile = m_dir.filePath("devices.json");
    QFile file(m_deviceFile);
    if (!file.open(QIODevice::WriteOnly)) return;
    const QJsonObject root{{"devices", QJsonArray{Recorder(), Camera()}}};
    file.write(QJsonDocument(root).toJson());
}

void PexaCliTest::SetUp() {
    m_devices = std::make_unique<TestDevices>();
    // A fatal failure here makes GoogleTest skip the test body.
    ASSERT_TRUE(m_devices->Valid());
}

QStringList PexaCliTest::WithDeviceFile(const QStringList& arguments) const {
    return QStringList{"--device-file", m_devices->DeviceFile()} + arguments;
}

PexaResult PexaCliTest::Pexa(const QStringList& arguments) const { return RunPexa(WithDeviceFile(arguments)); }

PexaResult PexaCliTest::Pexa(const QStringList& arguments, const QProcessEnvironment& environment) const {
    return RunPexa(WithDeviceFile(arguments), environment);
}

// The stderr heading starts its own line only when stdout is empty or ends with a newline.
std::string Describe(const PexaResult& result) {
    return "exit " + std::to_string(result.exitCode) + "\n--- stdout\n" + result.out.toStdString() + "--- stderr\n" +
           result.err.toStdString();
}

}  // namespace pexatest
