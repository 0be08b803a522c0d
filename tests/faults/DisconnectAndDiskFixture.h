// What the fault tests share: a simulated recorder with one long recording,
// logged in and searched through the exports, and the process's open files
// and threads, counted before a fault and waited for afterwards.
#pragma once

#include "media/StreamRecorder.h"
#include "netsdk/SimMedia.h"
#include "platform/AviTestMedia.h"
#include "support/ProcessCounts.h"
#include "support/RecordSearchClient.h"

#include <string>

namespace faulttest {

using testsupport::kWaitMs;
using testsupport::ProcessCounts;
using testsupport::WaitUntil;

constexpr const char* kRecorder = netsdktest::kRecorder;
constexpr int kPort = netsdktest::kPort;
constexpr const char* kUser = "u";
constexpr const char* kPassword = "p";
constexpr int kRecordingSeconds = 60;  // long enough that the AVI layer writes part-way through

// The recorder: live video and audio on channel 0, and one recording there.
inline std::string RecorderFile() {
    return R"({"devices": [
  {"address": ")" + std::string(kRecorder) + R"(", "port": )" + std::to_string(kPort) + R"(,
   "user": ")" + kUser + R"(", "password": ")" + kPassword + R"(",
   "video": ")" + netsdktest::VideoFixture() + R"(", "audio": ")" + netsdktest::AudioFixture() + R"(",
   "channels": [{"recordings": [
      {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:01:00", "type": 1, "fileName": "long.rec"}]}]}
]})";
}

// A fresh library and adapter with the recorder loaded, delivering as fast as
// possible, logged in, and its recording found by a search.
class RecorderTest : public testsupport::NetLibTest {
protected:
    void SetUp() override {
        testsupport::NetLibTest::SetUp();
        ASSERT_EQ(NETCTL_LoadDeviceFile(m_deviceFile.Path().c_str()), 1);
        SetDelivery(netsdktest::DeliveryOf(0, 0, 700, 9000));
        m_login = LogIn();
        ASSERT_GT(m_login, 0);
        ASSERT_TRUE(FindRecording(m_login, m_recording));
        ASSERT_GT(m_recording.fileSizeKB, 0);
    }
    void TearDown() override {
        if (m_login > 0) Pexa_Logout(m_login);
        testsupport::NetLibTest::TearDown();
    }

    static void SetDelivery(NetDeliverySettings settings) { ASSERT_EQ(NETCTL_SetDelivery(&settings), 1); }

    static int32_t LogIn() {
        LoginInfo info{};
        return Pexa_LoginDevice(kRecorder, kPort, kUser, kPassword, &info, 0);
    }

    static bool FindRecording(int32_t login, RecordFileInfo& recording) {
        std::vector<RecordFileInfo> files;
        if (!testsupport::SearchRecords(login, 0, 4, files) || files.size() != 1) return false;
        recording = files[0];
        return true;
    }

    std::string Path(const char* name) const { return m_scratch / name; }

    avitest::ScratchDirectory m_scratch;
    netsdktest::TempDeviceFile m_deviceFile{RecorderFile()};
    int32_t m_login = 0;
    RecordFileInfo m_recording{};
};

// Reports that a positive, rising position reached the stream's total.
inline bool ReachedTotal(const std::vector<testsupport::PosCall>& positions) {
    return !positions.empty() && positions.back().total > 0 && positions.back().position >= 0 &&
           static_cast<uint32_t>(positions.back().position) == positions.back().total;
}

}  // namespace faulttest
