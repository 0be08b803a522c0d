// Device search: the network library's NetIpConfig records copied into the
// client's FoundDeviceInfo array.
#include "support/NetLibFixture.h"

#include <array>
#include <cstring>
#include <vector>

using namespace testsupport;

namespace {

// Ordinal under which the search is scripted and looked up in the journal.
constexpr int32_t kSearch = 40;
// Pexa_SearchDevice is given no array size, so the array has to hold the full 100 records the
// adapter may write.
constexpr size_t kCapacity = 100;

NetIpConfig Device(int i) {
    NetIpConfig ip;
    // Bytes not set below stay 0x5C rather than zero, so a field copied from the wrong place does
    // not pass as an empty one.
    std::memset(&ip, 0x5C, sizeof ip);
    const uint8_t address[4] = {192, 168, 1, static_cast<uint8_t>(10 + i)};
    std::memcpy(ip.addressA, address, 4);
    ip.value80 = 8000 + i;
    std::memset(ip.text, 0, sizeof ip.text);
    std::snprintf(ip.text, sizeof ip.text, "device %d", i);
    return ip;
}

class DeviceSearch : public NetLibTest {
protected:
    DeviceSearch() {
        // More devices than the array holds, so the cap of 100 can be tested. The last one's
        // address byte is 10 + 149 = 159, which still fits in a byte.
        for (size_t i = 0; i < 150; ++i) m_devices.push_back(Device(static_cast<int>(i)));
        std::memset(m_found.data(), 0xEE, sizeof m_found);
    }

    // All 150 records are offered as output, while `bytes` is the length the library reports, so
    // the two can disagree. Each script answers one search.
    void ScriptSearch(int32_t result, int32_t bytes) {
        NetScript script{};
        script.ordinal = kSearch;
        script.times = 1;
        script.result = result;
        script.out = m_devices.data();
        script.outSize = static_cast<uint32_t>(m_devices.size() * sizeof(NetIpConfig));
        script.hasOutCount = 1;
        script.outCount = bytes;
        NETCTL_Script(&script);
    }

    // True while the record still holds the constructor's 0xEE fill in full. `record` must be
    // below kCapacity.
    bool Untouched(size_t record) const {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&m_found[record]);
        for (size_t i = 0; i < sizeof(FoundDeviceInfo); ++i)
            if (bytes[i] != 0xEE) return false;
        return true;
    }

    std::vector<NetIpConfig> m_devices;
    std::array<FoundDeviceInfo, kCapacity> m_found;
    // A count no search would report, so a failed call that wrote to it is noticed.
    int32_t m_count = -7;
};

TEST_F(DeviceSearch, FillsOneRecordPerDeviceFound) {
    // 432 bytes are three records of 144.
    ScriptSearch(1, 432);
    ASSERT_TRUE(Pexa_SearchDevice(m_found.data(), &m_count, 3000));
    ASSERT_EQ(m_count, 3);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FoundDeviceInfo& found = m_found[i];
        const std::string address = "192.168.1." + std::to_string(10 + i);
        EXPECT_EQ(std::string(found.address), address);
        EXPECT_EQ(std::string(found.address2), address);
        EXPECT_EQ(found.value64, static_cast<int32_t>(8000 + i));
        EXPECT_EQ(std::memcmp(found.text, m_devices[i].text, 32), 0);
        for (uint8_t byte : found.reserved100) EXPECT_EQ(byte, 0xEE);
        EXPECT_EQ(found.one, 1);
        EXPECT_EQ(found.adapterId, kAdapterId);
    }
    EXPECT_TRUE(Untouched(3));

    const auto searches = JournalOf(kSearch);
    ASSERT_EQ(searches.size(), 1u);
    // The buffer size offered to the library: 100 records of 144 bytes.
    EXPECT_EQ(searches[0].args[1], 14400);
    EXPECT_EQ(searches[0].args[3], 3000) << "the search time goes through unchanged";
}

TEST_F(DeviceSearch, DeviceCountIsWholeRecordsUpToOneHundred) {
    struct Case {
        int32_t bytes;
        int32_t devices;
    };
    // Bytes are divided by 144 and the remainder dropped: 300 gives 2, and 143 gives 0 yet still
    // succeeds. 150 * 144 would give 150 and is cut to 100.
    for (const Case c : {Case{432, 3}, Case{300, 2}, Case{143, 0}, Case{14400, 100}, Case{150 * 144, 100}}) {
        SCOPED_TRACE(c.bytes);
        std::memset(m_found.data(), 0xEE, sizeof m_found);
        ScriptSearch(1, c.bytes);
        ASSERT_TRUE(Pexa_SearchDevice(m_found.data(), &m_count, 0));
        EXPECT_EQ(m_count, c.devices);
        if (c.devices > 0) {
            EXPECT_EQ(m_found[c.devices - 1].one, 1);
        }
        // With 100 devices there is no record after the last one to look at.
        if (c.devices < 100) {
            EXPECT_TRUE(Untouched(c.devices));
        }
    }
}

TEST_F(DeviceSearch, FailedSearchWritesNothing) {
    struct Case {
        int32_t result;
        int32_t bytes;
    };
    // 0x100 fails because only the low byte of the result counts, and that is 0. A result of 1
    // still fails when the reported length is zero or negative.
    for (const Case c : {Case{0, 432}, Case{0x100, 432}, Case{1, 0}, Case{1, -144}}) {
        SCOPED_TRACE(::testing::Message() << c.result << " / " << c.bytes);
        ScriptSearch(c.result, c.bytes);
        EXPECT_FALSE(Pexa_SearchDevice(m_found.data(), &m_count, 0));
        EXPECT_EQ(m_count, -7);
        EXPECT_TRUE(Untouched(0));
    }
}

TEST_F(DeviceSearch, MissingArrayOrCountSearchesNothing) {
    EXPECT_FALSE(Pexa_SearchDevice(nullptr, &m_count, 0));
    EXPECT_FALSE(Pexa_SearchDevice(m_found.data(), nullptr, 0));
    EXPECT_EQ(NETCTL_JournalCountOf(kSearch), 0);
    EXPECT_EQ(m_count, -7);
}

}  // namespace
