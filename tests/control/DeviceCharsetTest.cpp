// The device text's character set named by PEXA_DEVICE_CHARSET, under a
// UTF-8 locale. The variable is read once per process, so each case runs in a
// process of its own with the environment it names (tests/control/CMakeLists.txt);
// run in another environment, a case is skipped.
#include "ConfigScripts.h"

#include <langinfo.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace testsupport;

namespace {

constexpr int32_t kLogin = 77;
constexpr int32_t kNameCommand = 31;
const char* const kReplacement = "\xEF\xBF\xBD";

struct ChannelNames {
    char names[32][64];
};

class DeviceCharset : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        std::setlocale(LC_CTYPE, "");
    }
    void TearDown() override {
        std::setlocale(LC_CTYPE, "C");
        NetLibTest::TearDown();
    }
    // The setting this process runs with, and a UTF-8 locale.
    bool RunsWith(const char* setting) const {
        const char* value = std::getenv("PEXA_DEVICE_CHARSET");
        return std::string(value ? value : "") == setting && std::string(nl_langinfo(CODESET)) == "UTF-8";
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

#define REQUIRE_SETTING(setting)                                                                   \
    if (!RunsWith(setting))                                                                        \
    GTEST_SKIP() << "run by ctest with PEXA_DEVICE_CHARSET=\"" << setting << "\" and LC_ALL=C.UTF-8"

TEST_F(DeviceCharset, NamedCharsetDecidesAndIsReadOnce) {
    REQUIRE_SETTING("GBK");
    EXPECT_EQ(ReadNames(), kUtf8Names);
    // A change of the variable after the first conversion changes nothing.
    setenv("PEXA_DEVICE_CHARSET", "BIG5", 1);
    EXPECT_EQ(ReadNames(), kUtf8Names);
    setenv("PEXA_DEVICE_CHARSET", "GBK", 1);
}

TEST_F(DeviceCharset, WindowsCodePageNumberNamesTheSameCharset) {
    REQUIRE_SETTING("936");
    EXPECT_EQ(ReadNames(), kUtf8Names);
}

TEST_F(DeviceCharset, WithoutTheSettingTheLocaleDecides) {
    REQUIRE_SETTING("");
    const auto names = ReadNames();
    EXPECT_EQ(names[0], std::string(kReplacement) + kReplacement);
    EXPECT_EQ(names[1], std::string("Gate ") + kReplacement + " " + kReplacement);
}

TEST_F(DeviceCharset, UnknownNameLeavesTheLocalesCharset) {
    REQUIRE_SETTING("NO-SUCH-CHARSET");
    EXPECT_EQ(ReadNames()[0], std::string(kReplacement) + kReplacement);
}

}  // namespace
