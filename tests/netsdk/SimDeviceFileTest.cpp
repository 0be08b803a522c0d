// The device file's channels, media and recordings: what loads, what is
// refused, and paths relative to the file.
#include "SimMedia.h"

#include <filesystem>

using namespace netsdktest;

namespace {

// Builds one-device files in which a case changes just the recording or the media, so that a
// refusal can be traced to that change.
class SimDeviceFile : public NetSdkTest {
protected:
    // A device with one recording on channel 0 described by `recording`
    // (the inside of a JSON object), and media `media` on the device.
    static std::string WithRecording(const std::string& recording, const std::string& media = DefaultMedia()) {
        // The media text is pasted directly before the "channels" key, so it must be empty or end
        // with a comma; otherwise the file is refused as broken JSON and a case passes for the
        // wrong reason.
        return R"([{"address": "a", "port": 1, "user": "u", )" + media + R"("channels": [{"recordings": [{)" +
               recording + "}]}]}]";
    }
    // Ends with a comma because further keys follow it wherever it is pasted.
    static std::string DefaultMedia() {
        return R"("video": ")" + VideoFixture() + R"(", "audio": ")" + AudioFixture() + R"(", )";
    }
    // The file is removed on return, so this suits tests that need just the load result. Tests
    // that go on to initialise or stream keep their own TempDeviceFile alive.
    static int32_t Load(const std::string& text) {
        TempDeviceFile file(text);
        return NETCTL_LoadDeviceFile(file.Path().c_str());
    }
};

TEST_F(SimDeviceFile, RefusesContentThatBreaksTheFormat) {
    // A valid one-minute recording. Cases that append a key to it have sound times, which leaves
    // the added key or the media as the reason for refusal.
    const std::string span = R"("start": "2025-01-10 08:00:00", "end": "2025-01-10 08:01:00")";
    struct Case {
        const char* what;
        std::string text;
    };
    // The limits are tested one step outside: 08:00:00 to 08:00:01 on the next day is 86401
    // seconds, one more than 24 hours, and a file name of 109 bytes is one over the longest
    // allowed. The video without pictures is an existing audio file given under the "video" key,
    // so it is refused for its content and not for a missing path.
    const Case cases[] = {
        {"a time without seconds", WithRecording(R"("start": "2025-01-10 08:00", "end": "2025-01-10 08:01:00")")},
        {"a date that does not exist", WithRecording(R"("start": "2025-02-30 08:00:00", "end": "2025-03-01 08:00:00")")},
        {"a time that is a number", WithRecording(R"("start": 1, "end": "2025-01-10 08:01:00")")},
        {"no end", WithRecording(R"("start": "2025-01-10 08:00:00")")},
        {"an end before the start", WithRecording(R"("start": "2025-01-10 08:00:00", "end": "2025-01-10 07:00:00")")},
        {"longer than 24 hours", WithRecording(R"("start": "2025-01-10 08:00:00", "end": "2025-01-11 08:00:01")")},
        {"record type 0", WithRecording(span + R"(, "type": 0)")},
        {"a record type that is not whole", WithRecording(span + R"(, "type": 1.5)")},
        {"an empty file name", WithRecording(span + R"(, "fileName": "")")},
        {"a file name of 109 bytes", WithRecording(span + R"(, "fileName": ")" + std::string(109, 'n') + "\"")},
        {"no media anywhere", WithRecording(span, "")},
        {"a video file that does not exist", WithRecording(span, R"("video": "/nonexistent/v.h264", )")},
        {"a video file without pictures", WithRecording(span, R"("video": ")" + AudioFixture() + R"(", )")},
        {"audio without video", WithRecording(span, R"("audio": ")" + AudioFixture() + R"(", )")},
        {"channels that are not a list", R"([{"address": "a", "port": 1, "user": "u", "channels": 3}])"},
        {"more channels than the count",
         R"([{"address": "a", "port": 1, "user": "u", "channelCount": 1, "channels": [{}, {}]}])"},
        {"a channel that is not an object", R"([{"address": "a", "port": 1, "user": "u", "channels": [1]}])"},
        {"recordings that are not a list",
         R"([{"address": "a", "port": 1, "user": "u", "channels": [{"recordings": {}}]}])"},
        {"two recordings of one name",
         R"([{"address": "a", "port": 1, "user": "u", )" + DefaultMedia() + R"("channels": [{"recordings": [{)" +
             span + R"(, "fileName": "x"}, {)" + span + R"(, "fileName": "x"}]}]}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Load(c.text), -1);
    }
    // The counterpart to the 109-byte case: the same text with one byte less loads, which shows
    // that length alone caused that refusal and that the helper's JSON is valid.
    EXPECT_EQ(Load(WithRecording(span + R"(, "fileName": ")" + std::string(108, 'n') + "\"")), 1)
        << "a name of 108 bytes fills the field";
}

TEST_F(SimDeviceFile, ChannelListSetsTheChannelCountUnlessTheFileGivesOne) {
    // Loads the text, logs in and returns the channel count from the log-in record. It runs twice
    // in one test without a reset, so the second load must replace the first device and a repeated
    // NETSDK_Init must still return 1.
    const auto channelCountAtLogin = [](const std::string& text) {
        TempDeviceFile file(text);
        EXPECT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
        EXPECT_EQ(NETSDK_Init(nullptr, nullptr), 1);
        NetDeviceInfo info{};
        int32_t error = 0;
        // The file gives no password, and an empty one is accepted for it.
        EXPECT_GT(NETSDK_Login("a", 1, "u", "", &info, 0, &error), 0);
        return info.channelCount;
    };
    // Three entries and no "channelCount" give 3. In the next check the file's own 16 wins over a
    // list of one.
    EXPECT_EQ(channelCountAtLogin(R"([{"address": "a", "port": 1, "user": "u", "channels": [{}, {}, {}]}])"), 3);
    EXPECT_EQ(channelCountAtLogin(
                  R"([{"address": "a", "port": 1, "user": "u", "channelCount": 16, "channels": [{}]}])"),
              16);
}

TEST_F(SimDeviceFile, ChannelsPastTheListShowTheDevicesMedia) {
    const std::string text = R"([{"address": "a", "port": 1, "user": "u", "channelCount": 3, )" +
                             DefaultMedia() + R"("channels": [{"video": ""}]}])";
    TempDeviceFile file(text);
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    NetDeviceInfo info{};
    int32_t error = 0;
    const int32_t login = NETSDK_Login("a", 1, "u", "", &info, 0, &error);
    // Channels count from 0. Channel 0 has a list entry, while 1 and 2 exist through the
    // "channelCount" of 3 alone and must take the device's media.
    const int32_t expected[] = {1, 1, 1, 0};  // channel 3 does not exist
    for (int32_t channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE(channel);
        LiveClientInfo live{channel, 0, {0, 0, 0}};
        const int32_t stream = NETSDK_StartLive(login, &live);
        // A started stream has a positive handle, so the comparison turns the result into a yes or
        // no to hold against the table.
        EXPECT_EQ(stream > 0, expected[channel] == 1);
        NETSDK_StopLive(stream, 0);
    }
}

TEST_F(SimDeviceFile, MediaPathsAreRelativeToTheDeviceFile) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    // Expressed from the temporary directory, where TempDeviceFile writes, and not from the
    // directory the test runs in. The path therefore leads to the video when the library resolves
    // it against the device file's own folder.
    const std::string relative = std::filesystem::relative(NETSDK_FIXTURE_DIR, temp).string();
    // std::filesystem::relative gives an empty path when none leads from one place to the other,
    // as between two drives. The test stops here, since the path built below would then point
    // somewhere else.
    ASSERT_FALSE(relative.empty());
    const std::string text = R"([{"address": "a", "port": 1, "user": "u", "video": ")" + relative +
                             R"(/h264_704x576_25fps.h264", "channelCount": 1}])";
    TempDeviceFile file(text);  // in the temporary directory
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    NetDeviceInfo info{};
    int32_t error = 0;
    const int32_t login = NETSDK_Login("a", 1, "u", "", &info, 0, &error);
    LiveClientInfo live{0, 0, {0, 0, 0}};
    const int32_t stream = NETSDK_StartLive(login, &live);
    EXPECT_GT(stream, 0) << "a channel without a list shows the device's media";
    NETSDK_StopLive(stream, 0);
}

TEST_F(SimDeviceFile, FilesWithoutMediaStillLoad) {
    // Expects exactly 3 devices, where the log-in tests ask for at least 2, so adding a device to
    // the demo file or removing one means changing this number.
    EXPECT_EQ(NETCTL_LoadDeviceFile(NETSDK_DEMO_DEVICE_FILE), 3);
}

// What no device has is refused, and the file named by NETSDK_DEVICE_FILE
// says why on standard error, naming the key; the library still initialises.
TEST_F(SimDeviceFile, RefusesWhatNoDeviceHasAndNamesTheKey) {
#ifdef _WIN32
    // A rooted path without a drive is on the current drive.
    const char* const kMissingVideo = "\"video\" C:/nonexistent/video.h264 cannot be read";
#else
    const char* const kMissingVideo = "\"video\" /nonexistent/video.h264 cannot be read";
#endif
    // A directory exists under its path but is no media file, which makes it a different case from
    // the missing video.
    const std::filesystem::path directory = std::filesystem::temp_directory_path() / "netsdk-media-directory";
    std::filesystem::create_directories(directory);
    struct Case {
        const char* what;
        std::string device;  // the keys after address, port and user
        const char* named;   // in the message
    };
    const Case cases[] = {
        {"negative channels", R"("channelCount": -1)", "\"channelCount\""},
        {"negative IP channels", R"("ipChannelCount": -4)", "\"ipChannelCount\""},
        {"negative alarm inputs", R"("alarmInCount": -2)", "\"alarmInCount\""},
        {"negative disks", R"("diskCount": -1)", "\"diskCount\""},
        {"NUL in the password", R"("password": "a\u0000b")", "\"password\" holds a NUL character"},
        {"NUL in the name", R"("name": "a\u0000b")", "\"name\" holds a NUL character"},
        {"NUL in a channel name", R"("channelNames": ["a\u0000b"])", "\"channelNames\" entry 0"},
        {"NUL in the label", R"("network": {"label": "a\u0000b"})", "\"network\""},
        {"NUL in the code page", R"("codePage": "GBK\u0000", "channelNames": ["a"])", "\"codePage\""},
        {"directory as video", R"("video": ")" + directory.generic_string() + R"(")", "\"video\""},
        {"directory as audio",
         R"("video": ")" + VideoFixture() + R"(", "audio": ")" + directory.generic_string() + R"(")", "\"audio\""},
        {"missing video", R"("video": "/nonexistent/video.h264")", kMissingVideo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDeviceFile file(R"([{"address": "a", "port": 1, "user": "u", )" + c.device + "}]");
        EXPECT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), -1);
        // The direct load above gives just the result. After this reset NETSDK_Init has to read
        // the file itself through the environment variable, and that is the route on which the
        // reason is printed.
        NETCTL_Reset();
        ASSERT_EQ(setenv("NETSDK_DEVICE_FILE", file.Path().c_str(), 1), 0);
        ::testing::internal::CaptureStderr();
        const int32_t initialised = NETSDK_Init(nullptr, nullptr);
        // The captured text is fetched before any check runs, so a failing check can print it and
        // standard error is back to normal by then.
        const std::string said = ::testing::internal::GetCapturedStderr();
        unsetenv("NETSDK_DEVICE_FILE");
        // A refused file does not stop initialisation, so 1 is expected although the direct load
        // returned -1.
        EXPECT_EQ(initialised, 1);
        // Devices are numbered from 0 in the message, so the single entry is device 0.
        EXPECT_NE(said.find("was refused: device 0: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        NETSDK_Cleanup();
        NETCTL_Reset();
    }
    // Removes the directory made above; std::filesystem::remove deletes a directory only when it
    // is empty.
    std::filesystem::remove(directory);
}

// A hybrid recorder serves its IP channels after its analogue ones, as many
// as its log-in report counts.
TEST_F(SimDeviceFile, ServesAnalogueAndIpChannels) {
    TempDeviceFile file(R"([{"address": "a", "port": 1, "user": "u", "channelCount": 2, "ipChannelCount": 3,
                             "deviceKind": 1, "video": ")" + VideoFixture() + R"(", "channels": [{}, {}, {}, {}, {}]}])");
    // Two analogue and three IP channels make five, which the five list entries fill exactly. The
    // list is longer than "channelCount" alone, so the limit must be the sum of both counts.
    EXPECT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
    TempDeviceFile tooMany(R"([{"address": "a", "port": 1, "user": "u", "channelCount": 2, "ipChannelCount": 3,
                               "channels": [{}, {}, {}, {}, {}, {}]}])");
    // Six entries are one more than that sum.
    EXPECT_EQ(NETCTL_LoadDeviceFile(tooMany.Path().c_str()), -1);
}

}  // namespace
