// Configuration types 1 (channel names) and 2 (audio format), and types that
// are not served.
#include "ConfigScripts.h"
#include "GbkLocale.h"

#include <array>
#include <cstring>
#include <string>

using namespace testsupport;

namespace {

constexpr int32_t kLogin = 77;
constexpr int32_t kNameCommand = 31;
constexpr size_t kTableSize = 32 * sizeof(ChannelNameEntry);

// The device's record as the tests script it: 32 fields of 64 bytes, 2,048 in all, with no index
// beside the names.
struct ChannelNames {
    char names[32][64];
};

ChannelNames AsciiNames() {
    ChannelNames record{};
    for (int i = 0; i < 32; ++i) std::snprintf(record.names[i], 64, "Camera %02d", i);
    // Replaces "Camera 31", terminator included, so a reader that relies on a NUL would run past
    // the field.
    std::memset(record.names[31], 'x', 64);  // a full field without a NUL
    return record;
}

class ChannelNameConfig : public NetLibTest {
protected:
    // The 0xEE fill makes untouched bytes recognisable; the tests for the guard byte and for
    // failed reads depend on it.
    ChannelNameConfig() { std::memset(m_table.data(), 0xEE, m_table.size()); }
    const ChannelNameEntry& Entry(int i) const {
        return *reinterpret_cast<const ChannelNameEntry*>(m_table.data() + i * sizeof(ChannelNameEntry));
    }
    // One byte past the client's table, to show nothing is written there.
    alignas(4) std::array<uint8_t, kTableSize + 1> m_table;
};

TEST_F(ChannelNameConfig, AsciiNamesArriveByteForByteWithTheirIndexes) {
    const ChannelNames record = AsciiNames();
    ScriptConfigRead(kNameCommand, 1, &record, sizeof record);
    // Passes channel 5 and 4000 as the fifth argument. The journal checks below expect the channel
    // to be handed on, but the wait to stay at 1000.
    ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 1, 5, m_table.data(), 4000, 0, 0));
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(Entry(i).index, i);
        EXPECT_STREQ(Entry(i).name, record.names[i]);
    }
    EXPECT_EQ(Entry(31).index, 31);
    // Equality holds only if a NUL follows the 64 characters, so the client's name field must have
    // room for one more byte than the device's.
    EXPECT_EQ(std::string(Entry(31).name), std::string(64, 'x')) << "a name fills its whole field";
    EXPECT_EQ(m_table[kTableSize], 0xEE);

    const auto reads = JournalOf(kGetConfig);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[0], kLogin);
    EXPECT_EQ(reads[0].args[1], kNameCommand);
    EXPECT_EQ(reads[0].args[2], 5) << "the client's channel";
    // 32 names of 64 bytes, the size of the whole record.
    EXPECT_EQ(reads[0].args[4], 2048);
    EXPECT_EQ(reads[0].args[6], 1000) << "channel names always wait 1,000 ms";
}

TEST_F(ChannelNameConfig, DoubleByteNamesArriveAsUtf8) {
    GbkLocale locale;
    REQUIRE_GBK_LOCALE(locale);
    ChannelNames record{};
    // Text can grow in conversion: each two-byte character here becomes three bytes of UTF-8, so
    // D6 D0 turns into E4 B8 AD.
    std::strcpy(record.names[0], "\xD6\xD0\xCE\xC4");          // two characters above U+0800
    // These characters stay at two bytes each, which covers the shorter UTF-8 form: A6 C1 becomes
    // CE B1.
    std::strcpy(record.names[1], "\xA6\xC1\xA7\xA1\xA1\xA4");  // U+03B1, U+0410, U+00B7
    std::strcpy(record.names[2], "Gate \xB4\xF3\xC3\xC5 2");   // ASCII around two characters
    ScriptConfigRead(kNameCommand, 1, &record, sizeof record);
    ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 1, 0, m_table.data(), 0, 0, 0));
    EXPECT_STREQ(Entry(0).name, "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_STREQ(Entry(1).name, "\xCE\xB1\xD0\x90\xC2\xB7");
    EXPECT_STREQ(Entry(2).name, "Gate \xE5\xA4\xA7\xE9\x97\xA8 2");
    // The record was zeroed, so a name that was never set arrives as an empty string.
    EXPECT_STREQ(Entry(3).name, "");
}

TEST_F(ChannelNameConfig, RawFlagIsTheLowByteOfTheSeventhArgument) {
    struct Case {
        int32_t rawArgument;
        bool raw;
    };
    const ChannelNames record = AsciiNames();
    // 0x101 has the low byte 1 and asks for a raw copy. 0x100 is not zero, but its low byte is, so
    // it gives converted names.
    for (const Case c : {Case{1, true}, Case{0x101, true}, Case{0x100, false}, Case{0, false}}) {
        SCOPED_TRACE(c.rawArgument);
        // Refilled on each pass, otherwise output left by the previous case could satisfy the
        // checks of this one.
        std::memset(m_table.data(), 0xEE, m_table.size());
        // A script answers one call only, so every pass needs its own.
        ScriptConfigRead(kNameCommand, 1, &record, sizeof record);
        const uint8_t result = Pexa_GetDevConfig(kLogin, 1, 0, m_table.data(), 0, 0, c.rawArgument);
        if (c.raw) {
            EXPECT_FALSE(result) << "a raw copy is reported as false";
            // The raw record lies at the start of the table in the device's layout, without the
            // index fields that Entry expects.
            EXPECT_EQ(std::memcmp(m_table.data(), &record, sizeof record), 0);
            EXPECT_EQ(m_table[sizeof record], 0xEE) << "exactly 2,048 bytes are copied";
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(Entry(1).index, 1);
            EXPECT_STREQ(Entry(1).name, record.names[1]);
        }
    }
}

TEST_F(ChannelNameConfig, FailedReadLeavesTheTableUntouched) {
    const ChannelNames record = AsciiNames();
    // The result 0 marks the read as failed although the script still supplies a full record.
    ScriptConfigRead(kNameCommand, 0, &record, sizeof record);
    const auto before = m_table;
    // Raw mode returns false even when it succeeds, so this check alone cannot tell a failed read
    // from a copied one. The comparison of the table below is what decides.
    EXPECT_FALSE(Pexa_GetDevConfig(kLogin, 1, 0, m_table.data(), 0, 0, 1));
    EXPECT_EQ(m_table, before);
}

class DeviceConfig : public NetLibTest {};

TEST_F(DeviceConfig, AudioFormatIsFixedAndAsksNoDevice) {
    // The logins 0 and -1 must succeed as well, because the answer does not depend on a device.
    for (int32_t login : {0, -1, 77}) {
        int32_t format[5] = {-1, -1, -1, -1, -1};
        ASSERT_TRUE(Pexa_GetDevConfig(login, 2, 3, format, 0, 0, 0));
        EXPECT_EQ(format[0], 1);
        EXPECT_EQ(format[1], 2);
        EXPECT_EQ(format[2], 16);
        EXPECT_EQ(format[3], 8000);
        // The fifth element keeps its initial -1, which shows that just four values are written.
        EXPECT_EQ(format[4], -1);
    }
    EXPECT_EQ(NETCTL_JournalCount(), 0);
}

TEST_F(DeviceConfig, UnservedTypesAndMissingBuffersAskNoDevice) {
    uint8_t buffer[4224];
    std::memset(buffer, 0xEE, sizeof buffer);
    // Type 22 is missing from this list and appears only below, with a null buffer.
    for (int32_t type : {0, 3, 20, 21, 23, -1}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(Pexa_GetDevConfig(kLogin, type, 0, buffer, 0, 0, 0));
        EXPECT_FALSE(Pexa_SetDevConfig(kLogin, type, 0, buffer, 0));
    }
    // Types 1 and 2 can be read but not set, even with a valid buffer.
    for (int32_t type : {1, 2}) EXPECT_FALSE(Pexa_SetDevConfig(kLogin, type, 0, buffer, 0));
    for (int32_t type : {1, 2, 22}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(Pexa_GetDevConfig(kLogin, type, 0, nullptr, 0, 0, 0));
        EXPECT_FALSE(Pexa_SetDevConfig(kLogin, type, 0, nullptr, 0));
    }
    // Counts the calls of all the loops above together, so a single request to the device from any
    // of them fails the test.
    EXPECT_EQ(NETCTL_JournalCount(), 0);
    // The buffer is never refilled in between, so one pass at the end covers every call that
    // received it.
    for (uint8_t byte : buffer) ASSERT_EQ(byte, 0xEE);
}

}  // namespace
