// The media fixtures and the simulated devices the stream tests use, and the
// handful of steps every stream test takes (load, log in, fast delivery).
#pragma once

#include "NetSdkFixture.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace netsdktest {

inline std::string FixturePath(const char* name) { return std::string(NETSDK_FIXTURE_DIR) + "/" + name; }
inline std::string VideoFixture() { return FixturePath("h264_704x576_25fps.h264"); }
inline std::string AudioFixture() { return FixturePath("alaw_8000hz_mono.alaw"); }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

constexpr const char* kRecorder = "10.1.1.1";
constexpr int kPort = 8000;

// A recorder with media on every channel: channel 0 with four recordings
// (listed out of order), channel 1 live only, channel 2 video without audio;
// a second device without media, and a camera with live video only.
inline std::string RecorderFile() {
    const std::string video = VideoFixture(), audio = AudioFixture();
    return R"({"devices": [
  {"address": ")" + std::string(kRecorder) + R"(", "port": 8000, "user": "u", "password": "p",
   "video": ")" + video + R"(", "audio": ")" + audio + R"(",
   "channels": [
     {"recordings": [
        {"start": "2025-01-10 08:00:20", "end": "2025-01-10 08:00:26", "type": 2, "fileName": "b.rec"},
        {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:10", "type": 1, "fileName": "a.rec"},
        {"start": "2025-01-10 09:00:00", "end": "2025-01-10 09:00:04"},
        {"start": "2025-01-10 08:00:08", "end": "2025-01-10 08:00:14", "type": 3, "fileName": "overlap.rec"}
     ]},
     {},
     {"video": ")" + video + R"(", "recordings": [
        {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:02", "fileName": "silent.rec"}]}
   ]},
  {"address": "10.1.1.2", "port": 8000, "user": "u", "password": "p", "channelCount": 4},
  {"address": "10.1.1.3", "port": 8000, "user": "u", "password": "p", "channelCount": 1, "video": ")" + video + R"("}
]})";
}

inline NetTime At(int hour, int minute, int second, int day = 10) { return NetTime{2025, 1, day, hour, minute, second}; }

inline NetFindCondition Condition(int32_t channel, int32_t type, NetTime start, NetTime end) {
    NetFindCondition condition{};
    condition.channel = channel;
    condition.recordType = type;
    condition.startTime = start;
    condition.endTime = end;
    return condition;
}

inline NetFileRecord FileRecord(int32_t channel, const std::string& name) {
    NetFileRecord record{};
    record.channel = channel;
    std::memcpy(record.fileName, name.data(), std::min(name.size(), sizeof record.fileName));
    return record;
}

inline NetDeliverySettings DeliveryOf(double pace, uint32_t rate = 0, uint32_t chunkMin = NETCTL_DEFAULT_CHUNK_MIN,
                                    uint32_t chunkMax = NETCTL_DEFAULT_CHUNK_MAX) {
    return NetDeliverySettings{pace, rate, chunkMin, chunkMax};
}

// A reset library with the recorder loaded and logged in, delivering as fast
// as possible.
class SimStreamTest : public NetSdkTest {
protected:
    void SetUp() override {
        NetSdkTest::SetUp();
        ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 3);
        ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
        login = LogIn(kRecorder);
        ASSERT_GT(login, 0);
        ASSERT_EQ(NETCTL_SetDelivery(&fast), 1);
    }
    void TearDown() override {
        NETSDK_Cleanup();
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; })) << "a stream thread was left running";
        NetSdkTest::TearDown();
    }
    static int32_t LogIn(const char* address) {
        NetDeviceInfo info{};
        int32_t error = -1;
        return NETSDK_Login(address, kPort, "u", "p", &info, 0, &error);
    }
    static NetStreamState State(int32_t stream) {
        NetStreamState state{};
        EXPECT_EQ(NETCTL_StreamState(stream, &state), 1);
        return state;
    }

    TempDeviceFile file{RecorderFile()};
    NetDeliverySettings fast = DeliveryOf(0);
    int32_t login = 0;
};

}  // namespace netsdktest
