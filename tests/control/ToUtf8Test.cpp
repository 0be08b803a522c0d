// ToUtf8 on one 64-byte name field: what it writes, what it clears, and that
// it reads nothing outside the field and writes nothing outside its own.
#include "GbkLocale.h"
#include "control/ToUtf8.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <cstring>
#include <string>

using namespace testsupport;

namespace {

constexpr uint8_t kUntouched = 0xEE;

// A name field followed by bytes that must never be read, and a text field
// followed by bytes that must never be written.
struct Fields {
    std::array<char, 64 + 8> ansi;
    std::array<char, 128 + 8> utf8;

    explicit Fields(const std::string& name, char after = 'Z') {
        ansi.fill(after);
        std::memset(ansi.data(), 0, 64);
        std::memcpy(ansi.data(), name.data(), std::min<size_t>(name.size(), 64));
        std::memset(utf8.data(), kUntouched, utf8.size());
    }
    std::string Converted() {
        control::ToUtf8(ansi.data(), utf8.data());
        return utf8.data();
    }
    bool UntouchedFrom(size_t offset) const {
        for (size_t i = offset; i < utf8.size(); ++i)
            if (static_cast<uint8_t>(utf8[i]) != kUntouched) return false;
        return true;
    }
};

TEST(ToUtf8, AsciiIsCopiedAndOnlyTwiceItsLengthPlusTwoIsCleared) {
    struct Case {
        std::string name;
        size_t cleared;
    };
    for (const Case& c : {Case{"", 2}, Case{"abc", 8}, Case{std::string(40, 'q'), 82}}) {
        SCOPED_TRACE(c.name);
        Fields fields(c.name);
        EXPECT_EQ(fields.Converted(), c.name);
        for (size_t i = c.name.size(); i < c.cleared; ++i) EXPECT_EQ(fields.utf8[i], 0) << i;
        EXPECT_TRUE(fields.UntouchedFrom(c.cleared));
    }
}

TEST(ToUtf8, NameWithoutNulEndsAtTheFieldsEnd) {
    Fields fields(std::string(64, 'n'));
    EXPECT_EQ(fields.Converted(), std::string(64, 'n'));
    EXPECT_TRUE(fields.UntouchedFrom(128)) << "clearing stops at the 128-byte field";
}

TEST(ToUtf8, DoubleByteCharactersBecomeTwoOrThreeBytes) {
    GbkLocale locale;
    REQUIRE_GBK_LOCALE(locale);
    struct Case {
        const char* gbk;
        const char* utf8;
    };
    const Case cases[] = {
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},  // U+4E2D U+6587
        {"\xA6\xC1\xA1\xE3", "\xCE\xB1\xC2\xB0"},          // U+03B1 U+00B0
        {"A\xD6\xD0" "b", "A\xE4\xB8\xAD" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Fields fields(c.gbk);
        EXPECT_EQ(fields.Converted(), c.utf8);
    }
}

TEST(ToUtf8, LeadByteAtTheTextsEndPairsWithNul) {
    GbkLocale locale;
    REQUIRE_GBK_LOCALE(locale);
    const std::string replacement = "\xEF\xBF\xBD";  // the pair is no character
    // Last byte of a full field; the byte after the field would complete it.
    Fields full(std::string(63, 'a') + "\xD6", '\xD0');
    EXPECT_EQ(full.Converted(), std::string(63, 'a') + replacement);
    // Last byte before the NUL; the byte after the NUL would complete it.
    Fields shortName("a\xD6");
    shortName.ansi[3] = '\xD0';
    EXPECT_EQ(shortName.Converted(), "a" + replacement);
}

TEST(ToUtf8, LongestResultStaysInsideTheField) {
    GbkLocale locale;
    REQUIRE_GBK_LOCALE(locale);
    // One ASCII byte, 31 three-byte characters and a lone lead byte: 97 bytes
    // of UTF-8, the most a 64-byte name can give.
    std::string name = "a";
    for (int i = 0; i < 31; ++i) name += "\xD6\xD0";
    name += "\xD6";
    Fields fields(name, '\xD0');
    const std::string converted = fields.Converted();
    EXPECT_EQ(converted.size(), 97u);
    EXPECT_TRUE(fields.UntouchedFrom(128));
}

#ifdef _WIN32
// On Windows a single-byte code page (1252, the ANSI code page LC_ALL=C.UTF-8
// gives under Wine) decides the length of each character: every byte from
// 0x80 up is a character of its own, and the byte after it is kept. Elsewhere
// a byte from 0x80 up always starts a pair, so these cases are Windows's.
TEST(ToUtf8, SingleByteCodePageKeepsEveryCharacter) {
    if (::GetACP() != 1252) GTEST_SKIP() << "needs the ANSI code page 1252 (LC_ALL=C.UTF-8 under Wine)";
    struct Case {
        std::string ansi;
        std::string utf8;
    };
    const Case cases[] = {
        {"M\xFCller", "M\xC3\xBCller"},
        {"Caf\xE9 S\xFC" "d", "Caf\xC3\xA9 S\xC3\xBC" "d"},
        {"\xC4\xD6\xDC\xDF", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},  // the last byte of the text
        {"Preis 5\x80", "Preis 5\xE2\x82\xAC"},                          // U+20AC, three bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        Fields fields(c.ansi);
        EXPECT_EQ(fields.Converted(), c.utf8);
    }
}

// 64 bytes that each give three bytes of UTF-8 would need 193: the text
// ends after the last whole character that fits with its NUL, and nothing
// beyond the 128-byte field is written.
TEST(ToUtf8, SingleByteTextLongerThanTheFieldEndsAtAWholeCharacter) {
    if (::GetACP() != 1252) GTEST_SKIP() << "needs the ANSI code page 1252 (LC_ALL=C.UTF-8 under Wine)";
    std::string euros;
    for (int i = 0; i < 42; ++i) euros += "\xE2\x82\xAC";
    Fields full(std::string(64, '\x80'));
    EXPECT_EQ(full.Converted(), euros);
    EXPECT_TRUE(full.UntouchedFrom(128));
    Fields tail(std::string(42, '\x80') + "ab");
    EXPECT_EQ(tail.Converted(), euros + "a");
    EXPECT_TRUE(tail.UntouchedFrom(128));
}
#endif

}  // namespace
