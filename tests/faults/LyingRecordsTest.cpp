// Records, counts, names and channel numbers that lie, on every path that
// takes them from the device: log-in, device messages, disconnection notices,
// record search, configuration reads and device search. What the client gets
// stays within its fields and is what the device sent, or a clear failure;
// an honest call afterwards works.
#include "control/ConfigScripts.h"
#include "control/GbkLocale.h"
#include "support/NetLibFixture.h"

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;

namespace {

constexpr uint8_t kUntouched = 0xEE;

template <typename Record>
bool AllBytes(const Record& record, uint8_t value, size_t from = 0, size_t to = sizeof(Record)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    return std::all_of(bytes + from, bytes + to, [&](uint8_t b) { return b == value; });
}

// A text field the client can read as a C string without leaving it.
bool EndsInside(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// ---- Log-in ---------------------------------------------------------------

// The client's record with room after it, to show nothing is written there.
struct GuardedLoginInfo {
    LoginInfo info;
    uint8_t after[32];
};

class LyingLogin : public NetLibTest {};

TEST_F(LyingLogin, DeviceInfoThatLies) {
    struct Case {
        const char* name;
        NetDeviceInfo device;
        uint32_t outSize;
        LoginInfo expected;  // offset 24 stays as the client had it
    };
    auto device = [](uint8_t fill, int32_t channels, int32_t alarmsIn, int32_t alarmsOut, int32_t disks, int32_t video,
                     int32_t ip, int32_t kind) {
        NetDeviceInfo d;
        std::memset(&d, fill, sizeof d);  // names, serial number, user: no NUL anywhere
        d.channelCount = channels;
        d.alarmInCount = alarmsIn;
        d.alarmOutCount = alarmsOut;
        d.diskCount = disks;
        d.videoChannelCount = video;
        d.ipChannelCount = ip;
        d.deviceKind = kind;
        return d;
    };
    NetDeviceInfo noNul;
    std::memset(&noNul, 'A', sizeof noNul);
    const int32_t a = 0x41414141;
    const int32_t twoA = static_cast<int32_t>(0x82828282u);
    const Case cases[] = {
        {"negative counts",
         device('x', -5, -1, -2, INT32_MIN, -7, -3, 0),
         sizeof(NetDeviceInfo),
         {-8, -1, -2, -7, -3, INT32_MIN, 0, 1}},
        {"counts beyond every table",
         device('y', 1000, 512, 300, 99, INT32_MAX, 2000, 4),
         sizeof(NetDeviceInfo),
         {3000, 512, 300, INT32_MIN + 1999, 2000, 99, 0, 1}},
        {"sums that overflow",
         device(0xFF, INT32_MAX, 0, 0, 0, 5, 1, 1),
         sizeof(NetDeviceInfo),
         {INT32_MIN, 0, 0, 1, 1, 0, 0, 4}},
        {"no NUL anywhere in the record", noNul, sizeof(NetDeviceInfo), {twoA, a, a, twoA, a, a, 0, 1}},
        {"record shorter than asked for", device('z', 16, 4, 2, 3, 7, 4, 2), 100, {0, 0, 0, 0, 0, 0, 0, 1}},
    };
    int32_t handle = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++handle;
        NetScript script{};
        script.ordinal = 6;
        script.times = 1;
        script.result = handle;
        script.out = &c.device;
        script.outSize = c.outSize;
        script.hasOutCount = 1;
        script.outCount = 7;  // an error code beside a handle: not looked at
        NETCTL_Script(&script);
        GuardedLoginInfo guarded;
        std::memset(&guarded, kUntouched, sizeof guarded);
        ASSERT_EQ(Pexa_LoginDevice("10.1.1.1", 8000, "admin", "secret", &guarded.info, 0), handle);
        LoginInfo expected = c.expected;
        std::memset(&expected.reserved24, kUntouched, sizeof expected.reserved24);
        EXPECT_EQ(std::memcmp(&guarded.info, &expected, sizeof expected), 0)
            << guarded.info.channelTotal << " " << guarded.info.alarmInputs << " " << guarded.info.alarmOutputs << " "
            << guarded.info.videoChannels << " " << guarded.info.ipChannels << " " << guarded.info.diskCount << " "
            << guarded.info.deviceType;
        EXPECT_TRUE(AllBytes(guarded.after, kUntouched));
    }
    // An honest log-in afterwards.
    LoginInfo info{};
    NetDeviceInfo honest = device(0, 16, 4, 2, 3, 7, 4, 0);
    ScriptOut(6, 99, &honest, sizeof honest);
    ASSERT_EQ(Pexa_LoginDevice("10.1.1.1", 8000, "admin", "secret", &info, 0), 99);
    EXPECT_EQ(info.channelTotal, 20);
    EXPECT_EQ(info.videoChannels, 7);
}

// ---- Device messages and disconnection notices -----------------------------

struct Message {
    int32_t login;
    int32_t code;
    int32_t length;
    std::array<uint8_t, 32> status;
};

struct MessageLog {
    std::mutex lock;
    std::vector<Message> messages;

    static void Callback(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user) {
        auto* log = static_cast<MessageLog*>(user);
        Message m{login, code, length, {}};
        std::memcpy(m.status.data(), status, std::min<size_t>(32, static_cast<size_t>(std::max(length, 0))));
        std::lock_guard<std::mutex> guard(log->lock);
        log->messages.push_back(m);
    }
    std::vector<Message> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Message> taken;
        taken.swap(messages);
        return taken;
    }
};

class LyingEvents : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&MessageLog::Callback), &m_log);
    }
    void TearDown() override {
        NETCTL_WaitIdle(kWaitMs);
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, nullptr, nullptr);
        Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, nullptr, nullptr);
        NetLibTest::TearDown();
    }
    MessageLog m_log;
};

// A device message record of `size` bytes: channel, kind and status, then
// `tail` up to its end.
std::vector<uint8_t> Alarm(int32_t channel, int32_t kind, uint8_t status, size_t size = 12, uint8_t tail = 0) {
    std::vector<uint8_t> record(std::max<size_t>(size, 9), tail);
    std::memcpy(record.data(), &channel, 4);
    std::memcpy(record.data() + 4, &kind, 4);
    record[8] = status;
    record.resize(size);
    return record;
}

TEST_F(LyingEvents, MessagesNamingChannelsOutsideTheTable) {
    struct Case {
        const char* name;
        int32_t login;
        std::vector<uint8_t> record;
        bool delivered;
        int32_t code;
        int channel;
    };
    const Case cases[] = {
        {"most negative channel", 101, Alarm(INT32_MIN, 4, 0x31), false, 0, 0},
        {"channel one table block below", 102, Alarm(-32, 5, 0x32), false, 0, 0},
        {"channel one past the table", 103, Alarm(33, 6, 0x33), false, 0, 0},
        {"channel whose low byte is 0", 104, Alarm(256, 1, 0x34), false, 0, 0},
        {"channel whose low byte is the last channel", 105, Alarm(0x1001F, 4, 0x35), false, 0, 0},
        {"most negative kind", 106, Alarm(3, INT32_MIN, 0x36), false, 0, 0},
        {"last channel, record far longer than its fields", 107, Alarm(31, 4, 0xFF, 4096, 0xFF), true, 1, 31},
        {"record of exactly the fields read", 108, Alarm(3, 2, 0x38, 9), true, 0, 3},
        {"channel beyond the device's own count", 109, Alarm(10, 5, 0x39), true, 3, 10},
        {"login 0, never issued", 0, Alarm(4, 6, 0x3A), true, 2, 4},
        {"most negative login", INT32_MIN, Alarm(5, 4, 0x3B), true, 1, 5},
    };
    // Log-in 109 says it has 4 channels; the adapter keeps no count.
    NetDeviceInfo fourChannels{};
    fourChannels.channelCount = 4;
    fourChannels.videoChannelCount = 4;
    ScriptOut(6, 109, &fourChannels, sizeof fourChannels);
    LoginInfo info{};
    ASSERT_EQ(Pexa_LoginDevice("10.1.1.1", 8000, "admin", "secret", &info, 0), 109);

    // Each event kind's block, probed afterwards on a channel no lie can reach.
    struct Probe {
        int32_t kind;
        int32_t code;
    };
    const Probe probes[] = {{4, 1}, {1, 0}, {5, 3}, {6, 2}};
    constexpr int kProbeChannel = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NETCTL_DeliverMessage(0, c.login, c.record.data(), static_cast<uint32_t>(c.record.size()));
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        const auto messages = m_log.Take();
        ASSERT_EQ(messages.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            std::array<uint8_t, 32> status{};
            status[static_cast<size_t>(c.channel)] = c.record[8];
            EXPECT_EQ(messages[0].login, c.login);
            EXPECT_EQ(messages[0].code, c.code);
            EXPECT_EQ(messages[0].length, 32);
            EXPECT_EQ(messages[0].status, status);
        }
        // The lie left every block of the login as it was.
        for (const Probe& probe : probes) {
            const auto record = Alarm(kProbeChannel, probe.kind, 0x77);
            NETCTL_DeliverMessage(0, c.login, record.data(), static_cast<uint32_t>(record.size()));
            ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
            const auto probed = m_log.Take();
            ASSERT_EQ(probed.size(), 1u);
            std::array<uint8_t, 32> status{};
            status[kProbeChannel] = 0x77;
            if (c.delivered && probe.code == c.code) status[static_cast<size_t>(c.channel)] = c.record[8];
            EXPECT_EQ(probed[0].status, status) << "kind " << probe.kind;
        }
    }
}

struct Disconnects {
    std::mutex lock;
    struct Notice {
        int32_t login;
        bool nullAddress;
        std::string address;
        int32_t port;
        void* user;
    };
    std::vector<Notice> notices;
    static void Callback(int32_t login, const char* address, int32_t port, void* user) {
        auto* self = static_cast<Disconnects*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->notices.push_back({login, address == nullptr, address ? address : "", port, user});
    }
};

TEST_F(LyingEvents, DisconnectNoticesPassThroughUnread) {
    struct Case {
        const char* name;
        int32_t login;
        const char* address;
        int32_t port;
    };
    const std::string longAddress(4000, 'a');
    const std::string highBytes = "\xFF\xFE\x80\xB4\x7E\x2D" + std::string(300, '\xC3');
    const Case cases[] = {
        {"address far longer than any address", 5, longAddress.c_str(), 8000},
        {"address of bytes above 0x7F", 6, highBytes.c_str(), 65536 + 8000},
        {"empty address", 7, "", 0},
        {"no address", 8, nullptr, 8000},
        {"negative login and port", INT32_MIN, "10.0.0.1", -1},
    };
    Disconnects disconnects;
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&Disconnects::Callback), &disconnects);
    for (const Case& c : cases) NETCTL_DeliverDisconnect(0, c.login, c.address, c.port);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    std::lock_guard<std::mutex> guard(disconnects.lock);
    ASSERT_EQ(disconnects.notices.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& notice = disconnects.notices[i];
        EXPECT_EQ(notice.login, cases[i].login);
        EXPECT_EQ(notice.nullAddress, cases[i].address == nullptr);
        EXPECT_EQ(notice.address, cases[i].address ? cases[i].address : "");
        EXPECT_EQ(notice.port, cases[i].port);
        EXPECT_EQ(notice.user, &disconnects);
    }
}

// ---- Record search ----------------------------------------------------------

struct SearchReport {
    Counter calls;
    std::mutex lock;
    bool nullArray = false;
    int32_t count = -99;
    std::vector<RecordFileInfo> files;

    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* self = static_cast<SearchReport*>(user);
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->nullArray = files == nullptr;
            self->count = count;
            for (int32_t i = 0; files != nullptr && i < count; ++i) self->files.push_back(files[i]);
        }
        self->calls.Add();
    }
};

NetFileRecord DeviceFile(int32_t channel, int32_t sizeKB, uint8_t nameFill,
                         NetFileTime start = {2024, 5, 6, 0, 7, 8, 9, 0}) {
    NetFileRecord record;
    std::memset(&record, 0x5C, sizeof record);  // the bytes no field names
    record.channel = channel;
    record.fileSizeKB = sizeKB;
    std::memset(record.fileName, nameFill, sizeof record.fileName);  // fills the field: no NUL
    record.startTime = start;
    record.endTime = start;
    return record;
}

class LyingSearch : public NetLibTest {
protected:
    // Runs one search of capacity `capacity` on channel 3 that the library
    // answers with success, the records `sent` and the found count `found`.
    void Search(int32_t capacity, const std::vector<NetFileRecord>& sent, int32_t found, SearchReport& report) {
        NetScript script{};
        script.ordinal = 22;
        script.times = 1;
        script.result = 1;
        script.out = sent.data();
        script.outSize = static_cast<uint32_t>(sent.size() * sizeof(NetFileRecord));
        script.hasOutCount = 1;
        script.outCount = found;
        NETCTL_Script(&script);
        RecordQuery query{};
        query.loginHandle = 5;
        query.deviceTag = 0x1234;
        query.channel = 3;
        query.startTime = 1000;
        query.endTime = 2000;
        query.recordType = 0x1FF;
        query.maxCount = capacity;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        // The previous search's thread ends just after its report returns.
        while (Pexa_QueryRecrodFile(&query, &SearchReport::Callback, &report) != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::yield();
        }
        ASSERT_TRUE(report.calls.WaitFor(1));
    }
};

// Result entry `file` is device record `record`, or (null) nothing the device
// sent: all zero but for what the query gives every entry.
void ExpectEntry(const RecordFileInfo& file, const NetFileRecord* record, bool checkTimes) {
    EXPECT_EQ(file.deviceTag, 0x1234);
    EXPECT_EQ(file.recordType, 0xFF);
    EXPECT_EQ(file.reserved4, 0);
    EXPECT_EQ(file.directDownload, 0);
    EXPECT_TRUE(AllBytes(file.reserved8, 0));
    EXPECT_TRUE(AllBytes(file.reserved280, 0));
    EXPECT_TRUE(AllBytes(file.fileName, 0, 108, sizeof file.fileName)) << "the name ends inside its field";
    if (record == nullptr) {
        EXPECT_EQ(file.channel, 0);
        EXPECT_EQ(file.fileSizeKB, 0);
        EXPECT_TRUE(AllBytes(file.fileName, 0));
        return;
    }
    EXPECT_EQ(file.channel, static_cast<uint8_t>(record->channel)) << "the low byte of the device's channel";
    EXPECT_EQ(file.fileSizeKB, record->fileSizeKB);
    EXPECT_EQ(std::memcmp(file.fileName, record->fileName, 108), 0);
    if (checkTimes) {
        EXPECT_NE(file.startTime, 0u);
        EXPECT_EQ(file.startTime, file.endTime);
    }
}

TEST_F(LyingSearch, ResultsThatLie) {
    struct Case {
        const char* name;
        int32_t capacity;
        std::vector<NetFileRecord> sent;
        int32_t found;
        int32_t count;          // reported
        std::vector<int> maps;  // per entry: the record it is, or -1 for none
        bool honestTimes;
    };
    const std::vector<NetFileRecord> two{DeviceFile(3, 10, 'a'), DeviceFile(3, 20, 'b')};
    std::vector<NetFileRecord> six;
    for (int i = 0; i < 6; ++i) six.push_back(DeviceFile(3, i, static_cast<uint8_t>('c' + i)));
    const NetFileTime zero{}, huge{INT32_MAX, INT32_MAX, INT32_MAX, 0, INT32_MAX, INT32_MAX, INT32_MAX, 0};
    const NetFileTime negative{INT32_MIN, -1, -1, 0, -1, -1, -1, 0}, outOfRange{2024, 13, 32, 0, 25, 61, 61, 0};
    const Case cases[] = {
        {"found more than were sent", 6, two, 5, 5, {0, 1, -1, -1, -1}, true},
        {"found near the largest count", 4, six, INT32_MAX, 4, {0, 1, 2, 3}, true},
        {"found the most negative count", 4, two, INT32_MIN, 0, {}, true},
        {"names filling their field",
         3,
         {DeviceFile(3, 1, 'n'), DeviceFile(3, 2, 0xFF), DeviceFile(3, 3, 0x81)},
         3,
         3,
         {0, 1, 2},
         true},
        {"channels the query did not ask for",
         4,
         {DeviceFile(7, 1, 'a'), DeviceFile(-1, 1, 'a'), DeviceFile(300, 1, 'a'), DeviceFile(INT32_MIN, 1, 'a')},
         4,
         4,
         {0, 1, 2, 3},
         true},
        {"times that are no calendar times",
         4,
         {DeviceFile(3, 1, 'a', zero), DeviceFile(3, 1, 'b', huge), DeviceFile(3, 1, 'c', negative),
          DeviceFile(3, 1, 'd', outOfRange)},
         4,
         4,
         {0, 1, 2, 3},
         false},
        {"sizes at their limits",
         3,
         {DeviceFile(3, -1, 'a'), DeviceFile(3, INT32_MIN, 'b'), DeviceFile(3, INT32_MAX, 'c')},
         3,
         3,
         {0, 1, 2},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NETCTL_ClearScripts();
        SearchReport report;
        Search(c.capacity, c.sent, c.found, report);
        std::lock_guard<std::mutex> guard(report.lock);
        EXPECT_FALSE(report.nullArray);
        ASSERT_EQ(report.count, c.count);
        ASSERT_EQ(report.files.size(), c.maps.size());
        for (size_t i = 0; i < c.maps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "entry " << i);
            ExpectEntry(report.files[i], c.maps[i] < 0 ? nullptr : &c.sent[static_cast<size_t>(c.maps[i])],
                        c.honestTimes);
        }
    }
    // An honest search afterwards.
    NETCTL_ClearScripts();
    SearchReport report;
    Search(4, two, 2, report);
    std::lock_guard<std::mutex> guard(report.lock);
    ASSERT_EQ(report.count, 2);
    ExpectEntry(report.files[1], &two[1], true);
}

// What the client got from a lying device, handed back to play or download
// the recording, reaches the library as the device described it.
TEST_F(LyingSearch, LyingResultsHandedBackReachTheLibraryAsFound) {
    const std::vector<NetFileRecord> sent{DeviceFile(300, -1, 0xFF), DeviceFile(INT32_MIN, INT32_MAX, 'n')};
    SearchReport report;
    Search(2, sent, 2, report);
    std::vector<RecordFileInfo> files;
    {
        std::lock_guard<std::mutex> guard(report.lock);
        files = report.files;
    }
    ASSERT_EQ(files.size(), 2u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string target = dir.filePath("handed-back.bin").toStdString();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "file " << i);
        NETCTL_ScriptResult(24, 301, 1);
        ASSERT_EQ(Pexa_PlaybackByRecordFile(5, 0, &files[i], nullptr, nullptr, nullptr), 301);
        EXPECT_TRUE(Pexa_StopPlayback(301, 0, 0));
        NETCTL_ScriptResult(25, 302, 1);
        ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &files[i], target.c_str(), nullptr, nullptr), 302);
        EXPECT_TRUE(Pexa_StopDownLoad(302, 0, 0));
        for (int32_t ordinal : {24, 25}) {
            SCOPED_TRACE(ordinal);
            NetJournalEntry call;
            ASSERT_EQ(NETCTL_JournalLast(ordinal, &call), 1);
            NetFileRecord record;
            ASSERT_EQ(call.recordSize, sizeof record);
            std::memcpy(&record, call.record, sizeof record);
            EXPECT_EQ(record.channel, static_cast<uint8_t>(sent[i].channel));
            EXPECT_EQ(record.fileSizeKB, sent[i].fileSizeKB);
            EXPECT_EQ(std::memcmp(record.fileName, sent[i].fileName, sizeof record.fileName), 0);
            EXPECT_EQ(record.reservedTail, 0);
        }
    }
}

// ---- Configuration reads ----------------------------------------------------

constexpr int32_t kLogin = 77;

struct ChannelNames {
    char names[32][64];
};

class LyingConfig : public NetLibTest {
protected:
    // Reads the channel-name table after the library answered with `result`,
    // `record` (or nothing) and, optionally, a byte count.
    bool ReadNames(int32_t result, const ChannelNames* record, const int32_t* returned = nullptr) {
        NetScript script{};
        script.ordinal = kGetConfig;
        script.command = 31;
        script.times = 1;
        script.result = result;
        script.out = record;
        script.outSize = record ? sizeof *record : 0;
        script.hasOutCount = returned != nullptr;
        script.outCount = returned ? *returned : 0;
        NETCTL_Script(&script);
        std::memset(m_table.data(), kUntouched, m_table.size());
        return Pexa_GetDevConfig(kLogin, 1, 0, m_table.data(), 0, 0, 0) != 0;
    }
    const ChannelNameEntry& Entry(int i) const {
        return *reinterpret_cast<const ChannelNameEntry*>(m_table.data() + i * sizeof(ChannelNameEntry));
    }
    void NamesThatFillTheirFields();

    static constexpr size_t kTableSize = 32 * sizeof(ChannelNameEntry);
    alignas(4) std::array<uint8_t, kTableSize + 16> m_table;  // with room after the table
};

void LyingConfig::NamesThatFillTheirFields() {
    struct Case {
        const char* name;
        ChannelNames record;
        bool ascii;  // then the names arrive byte for byte
    };
    auto filled = [](auto fill) {
        ChannelNames record;
        for (int i = 0; i < 32; ++i)
            for (int b = 0; b < 64; ++b) record.names[i][b] = static_cast<char>(fill(i, b));
        return record;
    };
    const Case cases[] = {
        {"ASCII to the last byte", filled([](int i, int b) { return 'A' + (i + b) % 26; }), true},
        {"lead bytes to the last byte", filled([](int i, int) { return 0x81 + i; }), false},
        {"ASCII then a lead byte as the last byte", filled([](int, int b) { return b == 63 ? 0xB0 : 'q'; }), false},
        {"every byte 0xFF", filled([](int, int) { return 0xFF; }), false},
        {"bytes 0x80 and 0xFF in turn", filled([](int, int b) { return b % 2 ? 0xFF : 0x80; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ReadNames(1, &c.record));
        for (int i = 0; i < 32; ++i) {
            SCOPED_TRACE(::testing::Message() << "entry " << i);
            EXPECT_EQ(Entry(i).index, i);
            ASSERT_TRUE(EndsInside(Entry(i).name, sizeof Entry(i).name));
            if (c.ascii) {
                EXPECT_EQ(std::string(Entry(i).name), std::string(c.record.names[i], 64));
            }
        }
        EXPECT_TRUE(
            std::all_of(m_table.begin() + kTableSize, m_table.end(), [](uint8_t b) { return b == kUntouched; }));
    }
}

TEST_F(LyingConfig, ChannelNamesThatFillTheirFields) { NamesThatFillTheirFields(); }

TEST_F(LyingConfig, ChannelNamesThatFillTheirFieldsInADoubleByteCodePage) {
    GbkLocale locale;
    REQUIRE_GBK_LOCALE(locale);
    NamesThatFillTheirFields();
}

TEST_F(LyingConfig, ChannelNameAnswersThatLie) {
    ChannelNames honest{};
    for (int i = 0; i < 32; ++i) std::snprintf(honest.names[i], 64, "Camera %d", i);
    // Success without a record: every name is empty.
    ASSERT_TRUE(ReadNames(1, nullptr));
    for (int i = 0; i < 32; ++i) EXPECT_STREQ(Entry(i).name, "");
    // Byte counts the library reports are not looked at.
    for (int32_t returned : {INT32_MAX, -1, 0, 5000}) {
        SCOPED_TRACE(returned);
        ASSERT_TRUE(ReadNames(1, &honest, &returned));
        EXPECT_STREQ(Entry(31).name, "Camera 31");
        EXPECT_TRUE(
            std::all_of(m_table.begin() + kTableSize, m_table.end(), [](uint8_t b) { return b == kUntouched; }));
    }
}

// The client's network settings with room after the 108 bytes it owns.
struct GuardedNetConfig {
    DeviceNetConfig config;
    uint8_t after[64];
};

TEST_F(LyingConfig, NetworkSettingsThatLie) {
    struct Case {
        const char* name;
        uint8_t fill;         // every byte of the three records
        const char* address;  // what each address becomes
        int32_t returned;     // the byte count the library reports
    };
    const Case cases[] = {
        {"no NUL anywhere", 0xFF, "255.255.255.255", 144},
        {"text and what follows it without NUL", 'T', "84.84.84.84", 144},
        {"byte counts beyond every record", 0x01, "1.1.1.1", INT32_MAX},
        {"negative byte counts", 0x00, "0.0.0.0", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NETCTL_ClearScripts();
        NetIpConfig ip;
        std::memset(&ip, c.fill, sizeof ip);
        std::array<uint8_t, 144> capability;
        capability.fill(c.fill);
        std::array<uint8_t, 132> flags;
        flags.fill(c.fill);
        const void* records[] = {&ip, capability.data(), flags.data()};
        const int32_t commands[] = {20, 9, 37};
        const uint32_t sizes[] = {144, 144, 132};
        for (int i = 0; i < 3; ++i) {
            NetScript script{};
            script.ordinal = kGetConfig;
            script.command = commands[i];
            script.times = 1;
            script.result = 1;
            script.out = records[i];
            script.outSize = sizes[i];
            script.hasOutCount = 1;
            script.outCount = c.returned;
            NETCTL_Script(&script);
        }
        GuardedNetConfig client;
        std::memset(&client, kUntouched, sizeof client);
        ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 22, 0, &client.config, 0, 0, 0));
        EXPECT_STREQ(client.config.addressA, c.address);
        EXPECT_STREQ(client.config.addressB, c.address);
        EXPECT_STREQ(client.config.addressC, c.address);
        // The text is a fixed field copied as its 32 bytes (a device text
        // that fills it has no NUL there); nothing after it comes along.
        EXPECT_EQ(std::memcmp(client.config.text, ip.text, sizeof ip.text), 0);
        EXPECT_EQ(client.config.value92, ip.value80);
        EXPECT_EQ(client.config.value96, ip.value88);
        EXPECT_EQ(client.config.value100, 1);
        // Command 37 is read when byte 16 of command 9 is not 0, and so
        // holds the fill too; otherwise the flags are 0, which is the fill.
        for (uint8_t f : client.config.flags) EXPECT_EQ(f, c.fill);
        EXPECT_TRUE(AllBytes(client.after, kUntouched));
    }
    // Success without any record: zero settings, no flags.
    NETCTL_ClearScripts();
    ScriptConfigRead(20, 1);
    ScriptConfigRead(9, 1);
    GuardedNetConfig client;
    std::memset(&client, kUntouched, sizeof client);
    ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 22, 0, &client.config, 0, 0, 0));
    EXPECT_STREQ(client.config.addressA, "0.0.0.0");
    EXPECT_TRUE(AllBytes(client.config.text, 0));
    EXPECT_EQ(client.config.value92, 0);
    EXPECT_TRUE(AllBytes(client.config.flags, 0));
    EXPECT_TRUE(AllBytes(client.after, kUntouched));
}

// ---- Device search -----------------------------------------------------------

class LyingDeviceSearch : public NetLibTest {
protected:
    // The client's array of 100 records, and one more that must stay untouched.
    std::array<FoundDeviceInfo, 101> m_found;
    int32_t m_count = -7;

    bool Search(const std::vector<NetIpConfig>& sent, int32_t bytes) {
        NetScript script{};
        script.ordinal = 40;
        script.times = 1;
        script.result = 1;
        script.out = sent.data();
        script.outSize = static_cast<uint32_t>(sent.size() * sizeof(NetIpConfig));
        script.hasOutCount = 1;
        script.outCount = bytes;
        NETCTL_Script(&script);
        std::memset(m_found.data(), kUntouched, sizeof m_found);
        m_count = -7;
        return Pexa_SearchDevice(m_found.data(), &m_count, 0) != 0;
    }
};

TEST_F(LyingDeviceSearch, AnswersThatLie) {
    struct Case {
        const char* name;
        uint8_t fill;  // of every byte of each record
        size_t sent;
        int32_t bytes;
        int32_t devices;
        const char* address;
    };
    const Case cases[] = {
        {"no NUL anywhere", 0xFF, 3, 3 * 144, 3, "255.255.255.255"},
        {"byte count near the largest", 'x', 150, INT32_MAX, 100, "120.120.120.120"},
        {"byte count one past the buffer", 0x01, 101, 14401, 100, "1.1.1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetIpConfig ip;
        std::memset(&ip, c.fill, sizeof ip);
        ASSERT_TRUE(Search(std::vector<NetIpConfig>(c.sent, ip), c.bytes));
        ASSERT_EQ(m_count, c.devices);
        for (int32_t i = 0; i < c.devices; ++i) {
            SCOPED_TRACE(::testing::Message() << "record " << i);
            const FoundDeviceInfo& found = m_found[static_cast<size_t>(i)];
            EXPECT_STREQ(found.address, c.address);
            EXPECT_STREQ(found.address2, c.address);
            EXPECT_EQ(std::memcmp(found.text, ip.text, sizeof found.text), 0) << "the text as its 32 bytes";
            EXPECT_EQ(found.value64, ip.value80);
            EXPECT_TRUE(AllBytes(found.reserved100, kUntouched));
            EXPECT_EQ(found.one, 1);
            EXPECT_EQ(found.adapterId, kAdapterId);
        }
        for (size_t i = static_cast<size_t>(c.devices); i < m_found.size(); ++i)
            EXPECT_TRUE(AllBytes(m_found[i], kUntouched)) << "record " << i;
    }
    // An honest search afterwards.
    NetIpConfig honest{};
    const uint8_t address[4] = {192, 168, 1, 10};
    std::memcpy(honest.addressA, address, 4);
    std::strcpy(honest.text, "recorder");
    ASSERT_TRUE(Search({honest}, 144));
    ASSERT_EQ(m_count, 1);
    EXPECT_STREQ(m_found[0].address, "192.168.1.10");
    EXPECT_STREQ(m_found[0].text, "recorder");
    EXPECT_TRUE(AllBytes(m_found[1], kUntouched));
}

}  // namespace
