// The text conversions of device configuration: channel names from the ANSI
// code page to UTF-8 (ToUtf8) and dotted-quad text to an address
// (ParseDottedQuad), under the double-byte locale zh_CN.GBK and under
// C.UTF-8 (scripts/setup.d/locales.sh makes the first).
//
// Input: a byte choosing the locale (bit 0: C.UTF-8), the 64-byte name field
// (missing bytes are 0), a byte for the address field's size (% 64), then the
// address text.
//
// Each field lies in a heap block of exactly its size, so the sanitizer sees
// any read beyond it; the UTF-8 field is pre-filled to show what is written.
#include "FuzzInput.h"

#include "control/ParseDottedQuad.h"
#include "control/ToUtf8.h"
#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using fuzzinput::ByteReader;

namespace {

constexpr char kUntouched = '\x7E';

struct Locale {
    const char* name;
    std::unique_ptr<platform::AnsiCodePage> codePage;  // opened while the locale was in force
};

Locale g_locales[] = {{"zh_CN.GBK", nullptr}, {"C.UTF-8", nullptr}};
const Locale* g_current = nullptr;

void Enter(const Locale& locale) {
    if (g_current == &locale) return;
    FUZZ_CHECK(std::setlocale(LC_CTYPE, locale.name) != nullptr);
    g_current = &locale;
}

// The code point of the one UTF-8 character at text[0, length), or -1.
int32_t DecodeOne(const uint8_t* text, size_t length) {
    if (length == 1 && text[0] < 0x80) return text[0];
    if (length == 2 && (text[0] & 0xE0) == 0xC0 && (text[1] & 0xC0) == 0x80) {
        const int32_t cp = (text[0] & 0x1F) << 6 | (text[1] & 0x3F);
        return cp >= 0x80 ? cp : -1;
    }
    if (length == 3 && (text[0] & 0xF0) == 0xE0 && (text[1] & 0xC0) == 0x80 && (text[2] & 0xC0) == 0x80) {
        const int32_t cp = (text[0] & 0x0F) << 12 | (text[1] & 0x3F) << 6 | (text[2] & 0x3F);
        return cp >= 0x800 ? cp : -1;
    }
    return -1;
}

size_t Utf8Length(uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 0;
}

// What a pair of bytes (lead at or above 0x80) must give in C.UTF-8: the
// character when the two form one, else the replacement character.
int32_t Utf8LocaleUnit(uint8_t lead, uint8_t trail) {
    if (lead >= 0xC2 && lead <= 0xDF && (trail & 0xC0) == 0x80) return (lead & 0x1F) << 6 | (trail & 0x3F);
    return platform::AnsiCodePage::kReplacement;
}

// Walks the name and its UTF-8 form side by side: ASCII bytes are copied,
// each double-byte step gives one character of the Basic Multilingual Plane
// (none for a NUL result), and the text ends with a NUL where it should.
void CheckConversion(const char* ansi, const char* utf8, bool utf8Locale) {
    const size_t n = strnlen(ansi, control::kAnsiNameSize);
    const auto* in = reinterpret_cast<const uint8_t*>(ansi);
    const auto* out = reinterpret_cast<const uint8_t*>(utf8);
    const size_t cleared = std::min(2 * n + 2, control::kUtf8NameSize);
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        FUZZ_CHECK(o < cleared);
        if (in[i] < 0x80) {
            FUZZ_CHECK(out[o] == in[i]);
            ++o;
            ++i;
            continue;
        }
        const uint8_t trail = i + 1 < n ? in[i + 1] : 0;
        const size_t length = Utf8Length(out[o]);
        FUZZ_CHECK(length >= 1 && o + length < cleared);
        const int32_t cp = DecodeOne(out + o, length);
        FUZZ_CHECK(cp > 0 && (cp < 0xD800 || cp > 0xDFFF));
        if (utf8Locale) FUZZ_CHECK(cp == Utf8LocaleUnit(in[i], trail));
        o += length;
        i += 2;
    }
    FUZZ_CHECK(o < cleared && out[o] == 0);
    for (size_t k = o; k < cleared; ++k) FUZZ_CHECK(out[k] == 0);
    for (size_t k = cleared; k < control::kUtf8NameSize; ++k) FUZZ_CHECK(utf8[k] == kUntouched);
}

void FuzzToUtf8(const Locale& locale, bool utf8Locale, ByteReader& input) {
    std::unique_ptr<char[]> ansi(new char[control::kAnsiNameSize]);
    input.TakeInto(ansi.get(), control::kAnsiNameSize);
    std::unique_ptr<char[]> viaLocale(new char[control::kUtf8NameSize]);
    std::unique_ptr<char[]> viaCodePage(new char[control::kUtf8NameSize]);
    std::memset(viaLocale.get(), kUntouched, control::kUtf8NameSize);
    std::memset(viaCodePage.get(), kUntouched, control::kUtf8NameSize);

    control::ToUtf8(ansi.get(), viaLocale.get());
    control::ToUtf8(*locale.codePage, ansi.get(), viaCodePage.get());
    FUZZ_CHECK(std::memcmp(viaLocale.get(), viaCodePage.get(), control::kUtf8NameSize) == 0);
    CheckConversion(ansi.get(), viaCodePage.get(), utf8Locale);
}

// The address as the conversion's contract describes it, read afresh.
uint32_t ReferenceAddress(const char* text, size_t size) {
    const size_t n = strnlen(text, size);
    size_t dots[3];
    size_t from = 0;
    for (size_t& dot : dots) {
        while (from < n && text[from] != '.') ++from;
        if (from >= n) return 0;
        dot = from++;
    }
    const size_t starts[4] = {0, dots[0] + 1, dots[1] + 1, dots[2] + 1};
    const size_t ends[4] = {dots[0], dots[1], dots[2], n};
    uint8_t bytes[4];
    for (int g = 0; g < 4; ++g) {
        const size_t end = std::min(ends[g], starts[g] + 3);
        size_t i = starts[g];
        while (i < end && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        bool negative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        int value = 0;
        while (i < end && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
        bytes[g] = static_cast<uint8_t>(static_cast<unsigned>(negative ? -value : value) & 0xFFu);
    }
    uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

void FuzzParseDottedQuad(ByteReader& input) {
    const size_t size = input.Take<uint8_t>() % 64;
    std::unique_ptr<char[]> text(new char[size]);
    input.TakeInto(text.get(), size);
    FUZZ_CHECK(control::ParseDottedQuad(text.get(), size) == ReferenceAddress(text.get(), size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (Locale& locale : g_locales) {
        if (std::setlocale(LC_CTYPE, locale.name) == nullptr) {
            std::fprintf(stderr, "locale %s is missing (scripts/setup.d/locales.sh makes zh_CN.GBK)\n", locale.name);
            std::exit(2);
        }
        locale.codePage = std::make_unique<platform::AnsiCodePage>();
    }
    g_current = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader input(data, size);
    const bool utf8Locale = (input.Take<uint8_t>() & 1) != 0;
    const Locale& locale = g_locales[utf8Locale ? 1 : 0];
    Enter(locale);
    FuzzToUtf8(locale, utf8Locale, input);
    FuzzParseDottedQuad(input);
    FUZZ_CHECK(control::ParseDottedQuad(nullptr, 16) == 0);
    return 0;
}
