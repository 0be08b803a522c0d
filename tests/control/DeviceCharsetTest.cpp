// The device text's character set named by PEXA_DEVICE_CHARSET, under a
// UTF-8 locale (on Windows: the ANSI code page 1252, which LC_ALL=C.UTF-8
// gives under Wine). The variable is read once per process, so each case runs
// in a process of its own with the environment it names (tests/control/CMakeLists.txt);
// run in another environment, a case is skipped.
#include "ConfigScripts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace testsupport;

namespace {

constexpr int32_t kLogin = 77;
constexpr int32_t kNameCommand = 31;

struct ChannelNames {
    char names[32][64];
};

class DeviceCharset : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        std::setlocale(LC_CTYPE, "");
    }
    static void Set(const char* value) {
#ifdef _WIN32
        ::_putenv_s("PEXA_DEVICE_CHARSET", value);
#else
        ::setenv("PEXA_DEVICE_CHARSET", value, 1);
#endif
    }
    // The code page without the setting decodes none of the names as they
    // were meant.
    static bool DefaultIsForeign() {
#ifdef _WIN32
        return ::GetACP() == 1252;
#else
        return std::string(nl_langinfo(CODESET)) == "UTF-8";
#endif
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, "C");
        NetLibTest::TearDown();
    }
    // The setting this process runs with, and the default code page above.
    bool RunsWith(const char* setting) const {
        const char* value = std::getenv("PEXA_DEVICE_CHARSET");
        return std::string(value ? value : "") == setting && DefaultIsForeign();
    }
    // The names of channels 0 and 1 as the client receives them.
    std::array<std::string, 2> ReadNames() {
        ChannelNames record{};
        std::strcpy(record.names[0], "\xB4\xF3\xC3\xC5");        // U+5927 U+95E8
        std::strcpy(record.names[1], "Gate \xA6\xC1 \xA1\xA4");  // U+03B1, U+00B7
        ScriptConfigRead(kNameCommand, 1, &record, sizeof record);
        std::array<ChannelNameEntry, 32> table{};
        EXPECT_TRUE(Pexa_GetDevConfig(kLogin, 1, 0, table.data(), 0, 0, 0));
        return {table[0].name, table[1].name};
    }
};

const std::array<std::string, 2> kUtf8Names = {"\xE5\xA4\xA7\xE9\x97\xA8", "Gate \xCE\xB1 \xC2\xB7"};
#ifdef _WIN32
// Code page 1252: every byte is a character of its own.
const std::array<std::string, 2> kDefaultNames = {"\xC2\xB4\xC3\xB3\xC3\x83\xC3\x85",
                                                  "Gate \xC2\xA6\xC3\x81 \xC2\xA1\xC2\xA4"};
#else
// UTF-8: no pair is a character.
const std::array<std::string, 2> kDefaultNames = {"\xEF\xBF\xBD\xEF\xBF\xBD",
                                                  "Gate \xEF\xBF\xBD \xEF\xBF\xBD"};
#endif

#define REQUIRE_SETTING(setting)                                                                   \
    if (!RunsWith(setting))                                                                        \
    GTEST_SKIP() << "run by ctest with PEXA_DEVICE_CHARSET=\"" << setting << "\" and LC_ALL=C.UTF-8"

TEST_F(DeviceCharset, NamedCharsetDecidesAndIsReadOnce) {
    REQUIRE_SETTING("GBK");
    EXPECT_EQ(ReadNames(), kUtf8Names);
    // A change of the variable after the first conversion changes nothing.
    Set("BIG5");
    EXPECT_EQ(ReadNames(), kUtf8Names);
    Set("GBK");
}

TEST_F(DeviceCharset, WindowsCodePageNumberNamesTheSameCharset) {
    REQUIRE_SETTING("936");
    EXPECT_EQ(ReadNames(), kUtf8Names);
}

TEST_F(DeviceCharset, WithoutTheSettingTheLocaleDecides) {
    REQUIRE_SETTING("");
    EXPECT_EQ(ReadNames(), kDefaultNames);
}

TEST_F(DeviceCharset, UnknownNameLeavesTheLocalesCharset) {
    REQUIRE_SETTING("NO-SUCH-CHARSET");
    EXPECT_EQ(ReadNames()[0], kDefaultNames[0]);
}

#ifdef _WIN32
// Windows only (elsewhere a byte from 0x80 up always starts a pair): a
// single-byte character set named by the setting decides the length of each
// character, not the system's double-byte code page 936, in which every byte
// from 0x81 up is a lead byte.
TEST_F(DeviceCharset, SingleByteCharsetOnADoubleByteSystem) {
    const char* value = std::getenv("PEXA_DEVICE_CHARSET");
    if (value == nullptr || std::string(value) != "WINDOWS-1252" || ::GetACP() != 936)
        GTEST_SKIP() << "run by ctest with PEXA_DEVICE_CHARSET=WINDOWS-1252 and the ANSI code page 936";
    ChannelNames record{};
    std::strcpy(record.names[0], "M\xFCller");
    std::strcpy(record.names[1], "Caf\xE9 S\xFC" "d");
    ScriptConfigRead(kNameCommand, 1, &record, sizeof record);
    std::array<ChannelNameEntry, 32> table{};
    ASSERT_TRUE(Pexa_GetDevConfig(kLogin, 1, 0, table.data(), 0, 0, 0));
    EXPECT_STREQ(table[0].name, "M\xC3\xBCller");
    EXPECT_STREQ(table[1].name, "Caf\xC3\xA9 S\xC3\xBC" "d");
}
#endif

}  // namespace
