// Configuration type 22: network settings read from commands 20, 9 and 37,
// and written back with every byte the client does not own carried over.
#include "ConfigScripts.h"

#include <array>
#include <cstring>
#include <string>

using namespace testsupport;

namespace {

constexpr int32_t kLogin = 77;
constexpr int32_t kIpCommand = 20;
constexpr int32_t kCapabilityCommand = 9;
constexpr int32_t kFlagsCommand = 37;

using FlagsRecord = std::array<uint8_t, 132>;
using CapabilityRecord = std::array<uint8_t, 144>;

// Byte i becomes seed + 7 * i modulo 256: seed 3 gives 3, 10, 17 and so on. Because 7 and 256
// share no factor, no value repeats within a 132- or 144-byte record, so a byte copied to the
// wrong offset shows up.
template <typename Record>
void FillPattern(Record& record, uint8_t seed) {
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
}

// The device's side of the command 20 record. Only the fields the client knows get readable
// values; the bytes between them keep the pattern, and the write tests check that those come back
// unchanged.
NetIpConfig DeviceSettings() {
    NetIpConfig ip;
    FillPattern(ip, 3);
    const uint8_t a[4] = {192, 168, 1, 10}, b[4] = {255, 255, 255, 0}, c[4] = {192, 168, 1, 1};
    std::memcpy(ip.addressA, a, 4);
    std::memcpy(ip.addressB, b, 4);
    std::memcpy(ip.addressC, c, 4);
    ip.value80 = 8000;
    ip.value88 = -554;
    std::memset(ip.text, 0, sizeof ip.text);
    std::strcpy(ip.text, "recorder-7");
    return ip;
}

FlagsRecord DeviceFlags() {
    FlagsRecord flags;
    FillPattern(flags, 11);
    // The client's four flags sit 33 bytes apart, at the start of each quarter of the 132-byte
    // record. The 5 shows that a flag is passed on as it is, not reduced to 0 or 1.
    flags[0] = 1, flags[33] = 0, flags[66] = 5, flags[99] = 1;
    return flags;
}

// Byte 16 decides whether command 37 is read at all, so it is the one byte a test chooses.
CapabilityRecord Capability(uint8_t byte16) {
    CapabilityRecord record;
    FillPattern(record, 29);
    record[16] = byte16;
    return record;
}

class NetworkConfig : public NetLibTest {
protected:
    NetworkConfig() { std::memset(&m_client, 0xEE, sizeof m_client); }

    // Answers of one type-22 read: commands 20, 9 and 37 in turn.
    void ScriptReads(uint8_t byte16, int32_t ipResult = 1, int32_t capabilityResult = 1, int32_t flagsResult = 1) {
        // Kept in a member so that the pointer given to the script stays valid after this helper
        // returns.
        m_capability = Capability(byte16);
        ScriptConfigRead(kIpCommand, ipResult, &m_ip, sizeof m_ip);
        ScriptConfigRead(kCapabilityCommand, capabilityResult, m_capability.data(), 144);
        // A failing flags read delivers no bytes, so flags seen by the client afterwards cannot
        // have come from the script.
        ScriptConfigRead(kFlagsCommand, flagsResult, flagsResult ? m_flags.data() : nullptr, flagsResult ? 132 : 0);
    }

    // For tests that run several cases on one fixture. A case may leave answers unused, such as
    // the flags read when byte 16 is zero, and these could otherwise answer the next case.
    // Clearing the journal makes its counts belong to one case, and the 0xEE fill shows which
    // client bytes the call wrote.
    void StartOver() {
        NETCTL_ClearScripts();
        NETCTL_JournalClear();
        std::memset(&m_client, 0xEE, sizeof m_client);
    }

    NetIpConfig m_ip = DeviceSettings();
    FlagsRecord m_flags = DeviceFlags();
    CapabilityRecord m_capability{};
    DeviceNetConfig m_client;
};

TEST_F(NetworkConfig, ReadFillsTheClientRecord) {
    ScriptReads(1);
    // The 4 passed as channel does not reach the library: the reads below are expected to carry -1
    // in that place.
    ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 22, 4, &m_client, 3500, 0, 0));

    EXPECT_STREQ(m_client.addressA, "192.168.1.10");
    EXPECT_EQ(static_cast<uint8_t>(m_client.addressA[13]), 0xEE) << "only the text and its NUL are written";
    EXPECT_STREQ(m_client.addressB, "255.255.255.0");
    EXPECT_STREQ(m_client.addressC, "192.168.1.1");
    EXPECT_EQ(std::memcmp(m_client.text, m_ip.text, 32), 0);
    EXPECT_EQ(m_client.value92, 8000);
    EXPECT_EQ(m_client.value96, -554);
    EXPECT_EQ(m_client.value100, 1);
    // These come from bytes 0, 33, 66 and 99 of the command 37 record.
    EXPECT_EQ(m_client.flags[0], 1);
    EXPECT_EQ(m_client.flags[1], 0);
    EXPECT_EQ(m_client.flags[2], 5);
    EXPECT_EQ(m_client.flags[3], 1);

    const auto reads = JournalOf(kGetConfig);
    ASSERT_EQ(reads.size(), 3u);
    const int32_t commands[] = {kIpCommand, kCapabilityCommand, kFlagsCommand};
    const int32_t sizes[] = {144, 144, 132};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reads[i].args[0], kLogin);
        EXPECT_EQ(reads[i].args[1], commands[i]);
        EXPECT_EQ(reads[i].args[2], -1) << "reads ask for all channels";
        EXPECT_EQ(reads[i].args[4], sizes[i]);
    }
}

TEST_F(NetworkConfig, EveryReadUsesTheGivenTimeoutWithZeroMeaning2000) {
    struct Case {
        int32_t given;
        int32_t used;
    };
    // The case of 1 shows that a short timeout is not raised to some minimum; zero alone is
    // replaced here.
    for (const Case c : {Case{0, 2000}, Case{3500, 3500}, Case{1, 1}}) {
        SCOPED_TRACE(c.given);
        StartOver();
        ScriptReads(1);
        ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 22, 0, &m_client, c.given, 0, 0));
        const auto reads = JournalOf(kGetConfig);
        ASSERT_EQ(reads.size(), 3u);
        for (const NetJournalEntry& read : reads) EXPECT_EQ(read.args[6], c.used);
    }
}

// Flags are optional: without them the read still succeeds and the client gets four zeros. Since
// the record was filled with 0xEE, those zeros must have been written by the call.
TEST_F(NetworkConfig, FlagsAreReadOnlyWhenCommandNineOffersThem) {
    struct Case {
        const char* name;
        uint8_t byte16;
        int32_t flagsResult;
        size_t reads;
        uint8_t flag0;
    };
    // 0x80 shows that a nonzero byte 16 other than 1 also counts as an offer. The last case makes
    // all three reads, but its failed third one changes only the flags, not the result.
    const Case cases[] = {
        {"byte 16 zero", 0, 1, 2, 0},
        {"byte 16 set", 0x80, 1, 3, 1},
        {"flags read fails unnoticed", 1, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        ScriptReads(c.byte16, 1, 1, c.flagsResult);
        ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 22, 0, &m_client, 0, 0, 0));
        EXPECT_EQ(JournalOf(kGetConfig).size(), c.reads);
        EXPECT_EQ(m_client.flags[0], c.flag0);
        if (c.flag0 == 0) {
            for (uint8_t flag : m_client.flags) EXPECT_EQ(flag, 0);
        }
    }
}

// Commands 20 and 9 are both required, and the first failure ends the sequence: one read when
// command 20 fails, two when command 9 does. Negative results are failures here, whereas a write
// accepts -1 from its first read. Nothing may reach the client record before both have succeeded.
TEST_F(NetworkConfig, FailedReadLeavesTheClientRecordUntouched) {
    struct Case {
        int32_t failing;
        int32_t result;
        size_t reads;
    };
    for (const Case c : {Case{kIpCommand, 0, 1}, Case{kIpCommand, -1, 1}, Case{kCapabilityCommand, 0, 2},
                         Case{kCapabilityCommand, -3, 2}}) {
        SCOPED_TRACE(::testing::Message() << "command " << c.failing << " result " << c.result);
        StartOver();
        // Only the failing command gets the case's result; the other one answers 1.
        ScriptReads(1, c.failing == kIpCommand ? c.result : 1, c.failing == kCapabilityCommand ? c.result : 1);
        const DeviceNetConfig before = m_client;
        EXPECT_FALSE(Pexa_GetDevConfig(kLogin, 22, 0, &m_client, 0, 0, 0));
        EXPECT_EQ(std::memcmp(&m_client, &before, sizeof before), 0);
        EXPECT_EQ(JournalOf(kGetConfig).size(), c.reads);
    }
}

// ---- Writes --------------------------------------------------------------

DeviceNetConfig ClientSettings(const std::string& text) {
    DeviceNetConfig config;
    std::memset(&config, 0, sizeof config);
    std::strcpy(config.addressA, "10.0.0.1");
    // With only two dots this is not a full address and is written as 0.0.0.0. In the next one,
    // 300 keeps its low 8 bits: 300 - 256 = 44.
    std::strcpy(config.addressB, "10.0.1");
    std::strcpy(config.addressC, "300.1.1.1");
    // "abc" is copied with its NUL, 4 bytes in all. A text of 32 characters fills the field and
    // its NUL is left out, so the adapter has to stop at the field's end by itself.
    std::memcpy(config.text, text.data(), std::min(text.size() + 1, sizeof config.text));
    config.value92 = 9000;
    config.value96 = 123456;
    config.value100 = 77;  // ignored by a write
    const uint8_t flags[4] = {0, 1, 0, 7};
    std::memcpy(config.flags, flags, 4);
    return config;
}

// Expects exactly one write of the command. If there was none it returns an empty entry instead of
// ending the test, so callers check recordSize before they compare bytes.
NetJournalEntry WriteOf(int32_t command) {
    const auto writes = ConfigCalls(kSetConfig, command);
    EXPECT_EQ(writes.size(), 1u);
    return writes.empty() ? NetJournalEntry{} : writes[0];
}

TEST_F(NetworkConfig, WriteChangesOnlyTheClientsFields) {
    const std::string fullText(32, 'y');  // fills the field: no NUL of its own
    for (const std::string& text : {std::string("abc"), fullText}) {
        SCOPED_TRACE(text);
        StartOver();
        // The write first reads each record back from the device, so both reads need an answer
        // that holds the patterned bytes.
        ScriptConfigRead(kIpCommand, 1, &m_ip, sizeof m_ip);
        ScriptConfigRead(kFlagsCommand, 1, m_flags.data(), 132);
        DeviceNetConfig client = ClientSettings(text);
        ASSERT_TRUE(Pexa_SetDevConfig(kLogin, 22, 6, &client, 0));

        // Starts from what the device answered and changes only the client's fields, so the
        // comparison below also covers the bytes that must be carried over.
        NetIpConfig expected = m_ip;
        const uint8_t a[4] = {10, 0, 0, 1}, b[4] = {0, 0, 0, 0}, c[4] = {44, 1, 1, 1};
        std::memcpy(expected.addressA, a, 4);
        std::memcpy(expected.addressB, b, 4);
        std::memcpy(expected.addressC, c, 4);
        expected.value80 = 9000;
        expected.value88 = 123456;
        auto* expectedBytes = reinterpret_cast<uint8_t*>(&expected);
        // The text starts at byte 109 and is followed by one NUL; later bytes keep the device's
        // content. "abc" puts the NUL at 112, with the end of "recorder-7" still behind it. The
        // 32-character text puts it at 141, inside the 144-byte record.
        std::memcpy(expectedBytes + 109, text.data(), text.size());
        expectedBytes[109 + text.size()] = 0;

        const NetJournalEntry ipWrite = WriteOf(kIpCommand);
        ASSERT_EQ(ipWrite.recordSize, 144u);
        for (size_t i = 0; i < 144; ++i) EXPECT_EQ(ipWrite.record[i], expectedBytes[i]) << "byte " << i;

        FlagsRecord expectedFlags = m_flags;
        // The client's flags 0, 1, 0 and 7 replace the first byte of each 33-byte quarter; the
        // other 128 bytes stay as read.
        expectedFlags[0] = 0, expectedFlags[33] = 1, expectedFlags[66] = 0, expectedFlags[99] = 7;
        const NetJournalEntry flagsWrite = WriteOf(kFlagsCommand);
        ASSERT_EQ(flagsWrite.recordSize, 132u);
        for (size_t i = 0; i < 132; ++i) EXPECT_EQ(flagsWrite.record[i], expectedFlags[i]) << "byte " << i;
    }
}

TEST_F(NetworkConfig, WriteReadsThenWritesEachRecord) {
    ScriptConfigRead(kIpCommand, 1, &m_ip, sizeof m_ip);
    ScriptConfigRead(kFlagsCommand, 1, m_flags.data(), 132);
    DeviceNetConfig client = ClientSettings("abc");
    ASSERT_TRUE(Pexa_SetDevConfig(kLogin, 22, 6, &client, 12345));

    struct Call {
        int32_t ordinal, command, channel, size, timeout;
    };
    // The order matters: each record is read just before it is written, and the address record is
    // finished before the flags are touched. Reads use channel -1, writes the caller's 6. The
    // caller's last argument, 12345, appears in none of the calls.
    const Call expected[] = {
        {kGetConfig, kIpCommand, -1, 144, -1},
        {kSetConfig, kIpCommand, 6, 144, 1000},
        {kGetConfig, kFlagsCommand, -1, 132, 1000},
        {kSetConfig, kFlagsCommand, 6, 132, 1000},
    };
    ASSERT_EQ(NETCTL_JournalCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        NetJournalEntry call;
        ASSERT_TRUE(NETCTL_JournalGet(i, &call));
        const Call& want = expected[i];
        EXPECT_EQ(call.ordinal, want.ordinal);
        EXPECT_EQ(call.args[0], kLogin);
        EXPECT_EQ(call.args[1], want.command);
        EXPECT_EQ(call.args[2], want.channel);
        EXPECT_EQ(call.args[4], want.size);
        // The timeout is argument 6 of a read but argument 5 of a write.
        EXPECT_EQ(call.args[want.ordinal == kGetConfig ? 6 : 5], want.timeout);
    }
}

TEST_F(NetworkConfig, WriteResultDependsOnlyOnTheFirstRead) {
    struct Case {
        const char* name;
        int32_t ipRead, ipWrite, flagsRead;
        bool result;
        size_t ipWrites, flagsWrites;
    };
    // A zero from the first read stops everything before a write. Nonzero is enough to go on, so
    // -1 counts as success. After that the result is settled: failed writes still return true, and
    // a failed flags read only leaves out the flags write.
    const Case cases[] = {
        {"first read fails", 0, 1, 1, false, 0, 0},
        {"any nonzero first read counts", -1, 1, 1, true, 1, 1},
        {"failed write is not noticed", 1, 0, 1, true, 1, 1},
        {"no flags record", 1, 1, 0, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        ScriptConfigRead(kIpCommand, c.ipRead, &m_ip, sizeof m_ip);
        ScriptConfigRead(kFlagsCommand, c.flagsRead, m_flags.data(), 132);
        // One lasting answer serves the writes of both commands, so an ipWrite of 0 makes the
        // flags write fail as well.
        NetScript write{};
        write.ordinal = kSetConfig;
        write.command = NETCTL_ANY_COMMAND;
        write.times = NETCTL_FOREVER;
        write.result = c.ipWrite;
        NETCTL_Script(&write);
        DeviceNetConfig client = ClientSettings("abc");
        EXPECT_EQ(Pexa_SetDevConfig(kLogin, 22, 0, &client, 0) != 0, c.result);
        EXPECT_EQ(ConfigCalls(kSetConfig, kIpCommand).size(), c.ipWrites);
        EXPECT_EQ(ConfigCalls(kSetConfig, kFlagsCommand).size(), c.flagsWrites);
    }
}

}  // namespace
