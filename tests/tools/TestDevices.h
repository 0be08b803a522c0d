// A device file of simulated devices written into a fresh directory, and
// the test fixture that runs pexa against it.
#pragma once

#include "PexaProcess.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace pexatest {

// The recorder: four channels; channel 0 holds two recordings, the first of
// kFirstRecordingSeconds.
inline constexpr const char* kRecorder = "192.168.1.64:8000";
inline constexpr const char* kRecorderPassword = "recorder-secret";
inline constexpr const char* kCamera = "192.168.1.70:8000";
inline constexpr int kRecorderChannels = 4;
inline constexpr int kFirstRecordingSeconds = 20;
inline constexpr const char* kDay = "2025-01-10";
inline constexpr const char* kSpanFrom = "2025-01-10 00:00";
inline constexpr const char* kSpanTo = "2025-01-11 00:00";

class TestDevices {
public:
    TestDevices();
    bool Valid() const { return m_dir.isValid(); }
    QString DeviceFile() const { return m_deviceFile; }
    QString Directory() const { return m_dir.path(); }
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_deviceFile;
};

class PexaCliTest : public ::testing::Test {
protected:
    void SetUp() override;
    // pexa with --device-file and the arguments.
    PexaResult Pexa(const QStringList& arguments) const;
    PexaResult Pexa(const QStringList& arguments, const QProcessEnvironment& environment) const;
    QStringList WithDeviceFile(const QStringList& arguments) const;

    std::unique_ptr<TestDevices> m_devices;
};

// The text of a result, for failure messages.
std::string Describe(const PexaResult& result);

}  // namespace pexatest
