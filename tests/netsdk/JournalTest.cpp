/*
 * Checks the journal that records NETSDK calls with their ordinal, sequence number, arguments,
 * texts, in-record and result. The tests make calls, often with null or meaningless arguments,
 * since a call is journalled even when it fails. They then read entries back by index with
 * NETCTL_JournalGet or by ordinal with NETCTL_JournalLast. Indexes start at 0 with the oldest
 * entry kept, while sequence numbers start at 1 and go on when entries are cleared or pushed out.
 */
#include "NetSdkFixture.h"

#include <functional>

using namespace netsdktest;

namespace {

// Pointer arguments are journalled as 64-bit numbers, so a test compares addresses in that form.
int64_t Address(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Byte i is (i * 7 + 3) mod 256: 3, 10, 17, and after 255 at index 36 comes 6. Values repeat only
// after 256 bytes, so a shifted copy shows up. A shorter pattern is the start of a longer one,
// which the check of cut records relies on.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

class Journal : public NetSdkTest {};

TEST_F(Journal, LogInWithItsArgumentsTextsAndResult) {
    NetDeviceInfo info;
    int32_t error = 0;
    const char* address = "10.1.2.3";
    ASSERT_EQ(NETSDK_Login(address, 8000, "admin", "secret", &info, 5, &error), -1);

    ASSERT_EQ(NETCTL_JournalCount(), 1);
    NetJournalEntry entry;
    ASSERT_EQ(NETCTL_JournalGet(0, &entry), 1);
    EXPECT_EQ(entry.sequence, 1u);
    EXPECT_EQ(entry.ordinal, 6);
    ASSERT_EQ(entry.argCount, 7);
    EXPECT_EQ(entry.args[0], Address(address));
    EXPECT_EQ(entry.args[1], 8000);
    EXPECT_EQ(entry.args[4], Address(&info));
    EXPECT_EQ(entry.args[5], 5);
    EXPECT_EQ(entry.args[6], Address(&error));
    ASSERT_EQ(entry.textCount, 3);
    EXPECT_STREQ(entry.text[0], "10.1.2.3");
    EXPECT_STREQ(entry.text[1], "admin");
    EXPECT_STREQ(entry.text[2], "secret");
    EXPECT_EQ(entry.result, -1);
    EXPECT_EQ(entry.recordSize, 0u);
}

TEST_F(Journal, TextsAreCutToTheirFieldAndNullIsEmpty) {
    const std::string longName(400, 'x');
    NETSDK_DownloadByFile(1, nullptr, longName.c_str(), nullptr, nullptr);
    NETSDK_DownloadByFile(1, nullptr, nullptr, nullptr, nullptr);
    NetJournalEntry entry;
    ASSERT_EQ(NETCTL_JournalGet(0, &entry), 1);
    // The 400 characters are longer than the field, which keeps one place for the terminating
    // zero.
    EXPECT_EQ(std::string(entry.text[0]), longName.substr(0, NETCTL_TEXT_SIZE - 1));
    ASSERT_EQ(NETCTL_JournalGet(1, &entry), 1);
    // A null text still counts as a text and reads as empty, so the positions of texts do not
    // depend on their values.
    EXPECT_EQ(entry.textCount, 1);
    EXPECT_STREQ(entry.text[0], "");
    EXPECT_EQ(entry.recordSize, 0u) << "null record";
}

// Each call passes a patterned in-record; the journal holds its bytes as they
// were at call time.
TEST_F(Journal, InRecordsAreCopiedByteForByte) {
    // "passed" is the size of the caller's record and "kept" the size the journal must report.
    // They differ in the last row, where 5000 bytes are cut to NETCTL_RECORD_SIZE.
    struct Case {
        int32_t ordinal;
        size_t passed;
        size_t kept;
        std::function<void(const void*, size_t)> call;
    };
    const Case cases[] = {
        {15, sizeof(LiveClientInfo), 20, [](const void* r, size_t) { NETSDK_StartLive(1, r); }},
        {22, sizeof(NetFindCondition), 92,
         [](const void* r, size_t) {
             int32_t found;
             NETSDK_FindFile(1, r, nullptr, 0, &found, 5000);
         }},
        {27, sizeof(NetFindCondition), 92,
         [](const void* r, size_t) { NETSDK_PlayBackByTime(1, r, nullptr, nullptr, nullptr, nullptr); }},
        {24, sizeof(NetFileRecord), 184,
         [](const void* r, size_t) { NETSDK_PlayBackByFile(1, r, nullptr, nullptr, nullptr); }},
        {25, sizeof(NetFileRecord), 184,
         [](const void* r, size_t) { NETSDK_DownloadByFileStream(1, r, nullptr, nullptr, nullptr); }},
        {30, sizeof(NetFileRecord), 184,
         [](const void* r, size_t) { NETSDK_DownloadByFile(1, r, "f.avi", nullptr, nullptr); }},
        {12, 3, 3, [](const void* r, size_t n) { NETSDK_SetConfig(1, 20, 0, r, static_cast<uint32_t>(n), 100); }},
        {12, 5000, NETCTL_RECORD_SIZE,
         [](const void* r, size_t n) { NETSDK_SetConfig(1, 20, 0, r, static_cast<uint32_t>(n), 100); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ordinal " << c.ordinal << ", " << c.passed << " bytes");
        // Two rows use ordinal 12. Without the clear, JournalLast could find the earlier row's
        // entry and hide a call that was not journalled.
        NETCTL_JournalClear();
        std::vector<uint8_t> record = Pattern(c.passed);
        c.call(record.data(), record.size());
        // If the journal kept only a pointer to the record, the comparison below would find zeros.
        std::fill(record.begin(), record.end(), 0);  // changed after the call

        NetJournalEntry entry;
        ASSERT_EQ(NETCTL_JournalLast(c.ordinal, &entry), 1);
        ASSERT_EQ(entry.recordSize, c.kept);
        const std::vector<uint8_t> expected = Pattern(c.kept);
        EXPECT_EQ(std::memcmp(entry.record, expected.data(), c.kept), 0);
    }
}

TEST_F(Journal, EveryOperationInCallOrder) {
    uint8_t buffer[8];
    int32_t count;
    NETSDK_Init(nullptr, nullptr);
    NETSDK_SetConnectTime(2000, 1);
    NETSDK_SetMessageCallback(nullptr, nullptr);
    NETSDK_Login("a", 1, "u", "p", buffer, 0, &count);
    NETSDK_StartMessageChannel(1);
    NETSDK_StopMessageChannel(1);
    NETSDK_Logout(1);
    NETSDK_GetConfig(1, 2, 3, buffer, sizeof buffer, &count, 100);
    NETSDK_SetConfig(1, 2, 3, buffer, sizeof buffer, 100);
    NETSDK_StartLive(1, nullptr);
    NETSDK_SetLiveDataCallback(1, nullptr, nullptr);
    NETSDK_DelLiveDataCallback(1, nullptr, nullptr);
    NETSDK_StopLive(1, 0);
    NETSDK_FindFile(1, nullptr, nullptr, 0, &count, 5000);
    NETSDK_PlayBackByFile(1, nullptr, nullptr, nullptr, nullptr);
    NETSDK_DownloadByFileStream(1, nullptr, nullptr, nullptr, nullptr);
    NETSDK_PlayBackByTime(1, nullptr, nullptr, nullptr, nullptr, nullptr);
    NETSDK_PlayBackControl(1, 3, 3);
    NETSDK_StopPlayBack(1);
    NETSDK_DownloadByFile(1, nullptr, "f", nullptr, nullptr);
    NETSDK_PTZControl(1, 2, 3, 4, 5, 6, 7);
    NETSDK_SearchDevice(nullptr, 0, &count, 3);
    NETSDK_Cleanup();

    // The ordinals in the order of the 23 calls above, so a call added there needs its number at
    // the same place here. Init comes first and Cleanup last, which shows that Cleanup leaves the
    // journal readable.
    const std::vector<int32_t> expected{1, 4, 8, 6, 9, 10, 7, 11, 12, 15, 18, 20, 16, 22, 24, 25, 27, 29, 28, 30, 38, 40, 2};
    ASSERT_EQ(NETCTL_JournalCount(), static_cast<int32_t>(expected.size()));
    NetJournalEntry entry;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(NETCTL_JournalGet(static_cast<int32_t>(i), &entry), 1);
        EXPECT_EQ(entry.ordinal, expected[i]) << i;
        EXPECT_EQ(entry.sequence, i + 1);
    }
    ASSERT_EQ(NETCTL_JournalLast(38, &entry), 1);
    EXPECT_EQ(entry.argCount, 7);
    EXPECT_EQ(entry.args[6], 7);
    // The count itself is one past the last index; it and a negative index are refused with 0.
    EXPECT_EQ(NETCTL_JournalGet(static_cast<int32_t>(expected.size()), &entry), 0);
    EXPECT_EQ(NETCTL_JournalGet(-1, &entry), 0);
}

TEST_F(Journal, ClearKeepsNumberingResetRestartsIt) {
    NETSDK_SetConnectTime(1, 1);
    NETSDK_SetConnectTime(2, 1);
    NETCTL_JournalClear();
    EXPECT_EQ(NETCTL_JournalCount(), 0);
    NETSDK_SetConnectTime(3, 1);
    NetJournalEntry entry;
    ASSERT_EQ(NETCTL_JournalGet(0, &entry), 1);
    // The cleared calls had numbers 1 and 2, so the first entry after the clear has index 0 but
    // sequence 3.
    EXPECT_EQ(entry.sequence, 3u);
    EXPECT_EQ(NETCTL_JournalCountOf(4), 1);
    // An ordinal without an entry gives 0.
    EXPECT_EQ(NETCTL_JournalLast(6, &entry), 0);

    NETCTL_Reset();
    NETSDK_SetConnectTime(4, 1);
    // Index 0 is already the new call, so the reset has dropped the old entries as well as the
    // numbering.
    ASSERT_EQ(NETCTL_JournalGet(0, &entry), 1);
    EXPECT_EQ(entry.sequence, 1u);
}

TEST_F(Journal, KeepsTheLatestHundredThousandCalls) {
    constexpr int32_t kKept = 100000;
    // Makes 100005 calls with i as first argument, so the five oldest, 0 to 4, are pushed out.
    // Index 0 is then the call with i = 5, whose sequence is 6.
    for (int32_t i = 0; i < kKept + 5; ++i) NETSDK_SetConnectTime(i, 1);
    ASSERT_EQ(NETCTL_JournalCount(), kKept);
    NetJournalEntry entry;
    ASSERT_EQ(NETCTL_JournalGet(0, &entry), 1);
    EXPECT_EQ(entry.sequence, 6u);
    EXPECT_EQ(entry.args[0], 5);
    ASSERT_EQ(NETCTL_JournalLast(4, &entry), 1);
    // The newest call, i = 100004, is still found after the journal has overflowed.
    EXPECT_EQ(entry.args[0], kKept + 4);
}

}  // namespace
