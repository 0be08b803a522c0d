// PTZ: every client code mapped to the network library's command, with the
// client's three values placed in the order that command takes.
#include "support/NetLibFixture.h"

#include <optional>

using namespace testsupport;

namespace {

constexpr int32_t kPtz = 38;
constexpr int32_t kLogin = 77;
constexpr int32_t kChannel = 3;

// The values every row is sent with: value1 = 2, value2 = 7, value3 = 9; the
// half value of 7 is 4.
PtzParams Params(int32_t value1, int32_t value2, int32_t value3, uint8_t stop) {
    PtzParams params{};
    params.value1 = value1;
    params.value2 = value2;
    params.value3 = value3;
    params.stop = stop;
    return params;
}

// The three values in the order the library receives them, as its arguments 3, 4 and 5.
struct Sent {
    int32_t command, first, second, third;
};

// The four argument orders for 2, 7, 9 and half value 4. kA sends value2, value1, value3; kB puts
// the half value in place of value2; kC sends the half value twice; kD keeps the client's order.
// The inputs all differ, so a swap is visible.
constexpr Sent kA(int32_t command) { return {command, 7, 2, 9}; }
constexpr Sent kB(int32_t command) { return {command, 4, 2, 9}; }
constexpr Sent kC(int32_t command) { return {command, 4, 4, 9}; }
constexpr Sent kD(int32_t command) { return {command, 2, 7, 9}; }

struct Row {
    int32_t code;
    std::optional<Sent> sent;  // none: false without a library call
};

// Covers every code from -1 to 46, one beyond the mapped range at each end, gaps included.
// Neighbouring codes do not always map to neighbouring commands: 33 gives 6 and 34 gives 5.
const Row kRows[] = {
    {-1, std::nullopt}, {0, kB(0)},  {1, kB(1)},  {2, kB(2)},  {3, kB(3)},  {4, kA(9)},  {5, kA(8)},
    {6, kA(11)},        {7, kA(10)}, {8, kA(12)}, {9, kA(13)}, {10, std::nullopt},      {11, kA(19)},
    {12, kA(17)},       {13, kA(18)}, {14, kD(28)},  // command 29 when stopping
    {15, std::nullopt}, {16, std::nullopt}, {17, std::nullopt}, {18, std::nullopt}, {19, std::nullopt},
    {20, std::nullopt}, {21, std::nullopt}, {22, std::nullopt}, {23, std::nullopt}, {24, std::nullopt},
    {25, std::nullopt}, {26, std::nullopt}, {27, std::nullopt}, {28, std::nullopt}, {29, std::nullopt},
    {30, std::nullopt}, {31, std::nullopt}, {32, kC(4)},  {33, kC(6)},  {34, kC(5)},  {35, kC(7)},
    {36, std::nullopt}, {37, kD(26)}, {38, kD(27)}, {39, kD(30)}, {40, kA(20)}, {41, kA(21)},
    {42, kA(22)},       {43, kA(23)}, {44, kA(24)}, {45, kA(25)}, {46, std::nullopt},
};

class PtzControl : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        // A lasting answer, since the table test sends many commands from one setup.
        NETCTL_ScriptResult(kPtz, 1, NETCTL_FOREVER);
    }
};

TEST_F(PtzControl, EveryClientCodeSendsItsCommandAndValues) {
    for (const uint8_t stop : {uint8_t{0}, uint8_t{1}, uint8_t{255}}) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(::testing::Message() << "code " << row.code << " stop " << int{stop});
            // Without this, a code that must send nothing would still find the previous row's call
            // in the journal.
            NETCTL_JournalClear();
            const PtzParams params = Params(2, 7, 9, stop);
            // None of the values expected below comes from the last three arguments.
            const uint8_t result = Pexa_SendPtzCtrl(kLogin, kChannel, row.code, &params, row.code, -1, 99);
            if (!row.sent) {
                EXPECT_FALSE(result);
                EXPECT_EQ(NETCTL_JournalCountOf(kPtz), 0);
                continue;
            }
            EXPECT_TRUE(result);
            NetJournalEntry call;
            ASSERT_TRUE(NETCTL_JournalLast(kPtz, &call));
            // Only client code 14 maps to 28, and a nonzero stop byte turns that into 29. Other
            // commands stay the same when stopping.
            const int32_t command = row.sent->command == 28 && stop != 0 ? 29 : row.sent->command;
            EXPECT_EQ(call.args[0], kLogin);
            EXPECT_EQ(call.args[1], kChannel);
            EXPECT_EQ(call.args[2], command);
            EXPECT_EQ(call.args[3], row.sent->first);
            EXPECT_EQ(call.args[4], row.sent->second);
            EXPECT_EQ(call.args[5], row.sent->third);
            // A stop of 255 must arrive as 255; widened with sign it would be -1.
            EXPECT_EQ(call.args[6], int64_t{stop}) << "the stop byte widened without sign";
        }
    }
}

TEST_F(PtzControl, HalfValueTruncatesTowardZeroThenAddsOne) {
    struct Case {
        int32_t value2, half;
    };
    // The half value is value2 / 2 + 1 in integer division: 7 gives 3 + 1 = 4. For -3 the division
    // gives -1 and the result is 0, where rounding down would give -1.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{7, 4}, Case{8, 5}, Case{-3, 0}, Case{5, 3}}) {
        SCOPED_TRACE(c.value2);
        // Code 32 sends the half value twice and does not use value1; the -8 would stand out if it
        // were sent.
        const PtzParams params = Params(-8, c.value2, 0, 0);
        ASSERT_TRUE(Pexa_SendPtzCtrl(kLogin, kChannel, 32, &params, 0, 0, 0));
        NetJournalEntry call;
        ASSERT_TRUE(NETCTL_JournalLast(kPtz, &call));
        EXPECT_EQ(call.args[3], c.half);
        EXPECT_EQ(call.args[4], c.half);
    }
}

TEST_F(PtzControl, ResultIsTheLibrarysLowByte) {
    struct Case {
        int32_t library;
        bool success;
    };
    const PtzParams params = Params(1, 1, 1, 0);
    // 0x100 has a low byte of 0 and counts as failure, while 0x201 ends in 1 and -1 in 0xFF, so
    // both succeed.
    for (const Case c : {Case{0, false}, Case{0x100, false}, Case{1, true}, Case{0x201, true}, Case{-1, true}}) {
        SCOPED_TRACE(c.library);
        // Removes the lasting answer from SetUp, which could otherwise be given in place of this
        // case's result.
        NETCTL_ClearScripts();
        NETCTL_ScriptResult(kPtz, c.library, 1);
        EXPECT_EQ(Pexa_SendPtzCtrl(kLogin, kChannel, 4, &params, 0, 0, 0) != 0, c.success);
    }
}

TEST_F(PtzControl, MissingParamsSendNothing) {
    // Code 0 is a mapped code, so the missing params alone cause the failure.
    EXPECT_FALSE(Pexa_SendPtzCtrl(kLogin, kChannel, 0, nullptr, 0, 0, 0));
    EXPECT_EQ(NETCTL_JournalCountOf(kPtz), 0);
}

}  // namespace
