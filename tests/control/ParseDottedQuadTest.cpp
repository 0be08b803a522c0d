// ParseDottedQuad: groups split at the first three dots, read like atoi from
// at most three characters, low 8 bits kept, never beyond the text's field.
#include "control/ParseDottedQuad.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Bytes = std::array<uint8_t, 4>;

Bytes Parse(const char* text, size_t size) {
    const uint32_t address = control::ParseDottedQuad(text, size);
    Bytes bytes;
    std::memcpy(bytes.data(), &address, 4);
    return bytes;
}

TEST(ParseDottedQuad, GroupsInTextOrder) {
    struct Case {
        const char* text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"10.0.0.1", {10, 0, 0, 1}},
        {"192.168.1.10", {192, 168, 1, 10}},
        {"10.0.1", {0, 0, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"300.1.1.1", {44, 1, 1, 1}},
        {"192.168.001.010", {192, 168, 1, 10}},
        {"1234.5.6.7890", {123, 5, 6, 789 & 0xFF}},
        {" 1.+2.-1.4", {1, 2, 255, 4}},
        {"a.b.c.d", {0, 0, 0, 0}},
        {"1.2.3.", {1, 2, 3, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"...", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text, 20), c.bytes);
    }
}

TEST(ParseDottedQuad, TextEndsAtItsField) {
    // The last group would read "456" if the parser looked past the field.
    const char field[] = "1.2.3.456";
    EXPECT_EQ(Parse(field, 8), (Bytes{1, 2, 3, 45}));
    // The third dot lies outside the field.
    EXPECT_EQ(Parse(field, 5), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Parse(nullptr, 20), (Bytes{0, 0, 0, 0}));
}

}  // namespace
