// Device messages and disconnection notices through the exports: records of
// any content and length delivered from the network library's threads
// (NETCTL_DeliverMessage) to the adapter's OnDeviceMessage, with the client's
// message callback switched on and off and logins logged out in between.
//
// Input: operations until it ends, each an operation byte (% 8) and its
// fields: 0-3 a message (login u8 % 4; channel u8, % 40 below 200, else an
// int32 follows; kind i8, % 9 unless bit 6 is set; status u8; record length
// u8 % 24; the record's bytes beyond the first nine), 4 message callback off
// or on again, 5 log-out (login u8 % 4), 6 a kind other than 0 and 3 given to
// Pexa_SetMessageCallback and a message handed over without the manager
// (kind u8 % 4, nine record bytes), 7 a disconnection notice (login u8 % 4,
// port i32, address length u8 % 16, address bytes).
//
// A model of the per-login status table predicts every call of the client's
// callbacks; each login has its own lane, so its deliveries keep their order.
#include "FuzzInput.h"

#include "frame/DeviceEvents.h"

#include <NetSDKControl.h>
#include <pexa_adapter.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using fuzzinput::ByteReader;

namespace {

constexpr int kLogins = 4;  // login i + 1 is delivered on lane i
constexpr int kChannels = 32;
constexpr int kBlocks = 6;
constexpr int32_t kWaitMs = 60000;
constexpr uint32_t kRecordLength = 9;  // channel, kind, status

struct Route {
    bool delivered;
    int32_t code;
    int block;
};

Route RouteOf(int32_t kind) {
    switch (kind) {
    case 1:
    case 2:
        return {true, 0, 1};
    case 4:
        return {true, 1, 0};
    case 5:
        return {true, 3, 2};
    case 6:
        return {true, 2, 3};
    default:
        return {false, 0, 0};
    }
}

struct ExpectedMessage {
    int32_t code;
    std::array<uint8_t, kChannels> status;
};

struct ExpectedNotice {
    std::string address;
    int32_t port;
};

// What the client's callbacks must see, per login, in order.
class Expectations {
public:
    void AddMessage(int login, const ExpectedMessage& message) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages[Index(login)].push_back(message);
    }
    void AddNotice(int login, const ExpectedNotice& notice) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notices[Index(login)].push_back(notice);
    }

    void SeeMessage(int32_t login, int32_t code, const uint8_t* status, int32_t length) {
        std::lock_guard<std::mutex> guard(m_lock);
        FUZZ_CHECK(login >= 1 && login <= kLogins);
        auto& queue = m_messages[Index(login)];
        FUZZ_CHECK(!queue.empty());
        FUZZ_CHECK(status != nullptr && length == kChannels);
        FUZZ_CHECK(code == queue.front().code);
        FUZZ_CHECK(std::memcmp(status, queue.front().status.data(), kChannels) == 0);
        queue.pop_front();
    }
    void SeeNotice(int32_t login, const char* address, int32_t port) {
        std::lock_guard<std::mutex> guard(m_lock);
        FUZZ_CHECK(login >= 1 && login <= kLogins);
        auto& queue = m_notices[Index(login)];
        FUZZ_CHECK(!queue.empty());
        FUZZ_CHECK(address != nullptr && queue.front().address == address && queue.front().port == port);
        queue.pop_front();
    }

    void CheckAllSeen() {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& queue : m_messages) FUZZ_CHECK(queue.empty());
        for (const auto& queue : m_notices) FUZZ_CHECK(queue.empty());
    }

private:
    static size_t Index(int login) { return static_cast<size_t>(login - 1); }

    std::mutex m_lock;  // the callbacks run on the library's lanes
    std::deque<ExpectedMessage> m_messages[kLogins];
    std::deque<ExpectedNotice> m_notices[kLogins];
};

Expectations g_expected;

void OnMessage(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user) {
    FUZZ_CHECK(user == &g_expected);
    g_expected.SeeMessage(login, code, status, length);
}

void OnNotice(int32_t login, const char* address, int32_t port, void* user) {
    FUZZ_CHECK(user == &g_expected);
    g_expected.SeeNotice(login, address, port);
}

void WaitIdle() { FUZZ_CHECK(NETCTL_WaitIdle(kWaitMs) == 1); }

void SetMessageCallback(bool on) {
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, on ? reinterpret_cast<void*>(&OnMessage) : nullptr,
                            on ? &g_expected : nullptr);
}

// The adapter's per-login status tables as they must be.
class Model {
public:
    using Table = std::array<std::array<uint8_t, kChannels>, kBlocks>;

    bool callbackOn = true;

    void Message(ByteReader& input) {
        const int login = 1 + input.Take<uint8_t>() % kLogins;
        const uint8_t channelByte = input.Take<uint8_t>();
        const int32_t channel = channelByte < 200 ? channelByte % 40 : input.Take<int32_t>();
        int32_t kind = input.Take<int8_t>();
        if ((kind & 0x40) == 0) kind %= 9;
        const uint8_t status = input.Take<uint8_t>();
        const uint32_t length = input.Take<uint8_t>() % 24;

        std::vector<uint8_t> record(std::max(length, kRecordLength));
        std::memcpy(record.data(), &channel, 4);
        std::memcpy(record.data() + 4, &kind, 4);
        record[8] = status;
        if (record.size() > kRecordLength) input.TakeInto(record.data() + kRecordLength, record.size() - kRecordLength);
        record.resize(length);

        const Route route = RouteOf(kind);
        if (callbackOn && length >= kRecordLength && route.delivered && channel >= 0 && channel < kChannels) {
            Table& table = m_tables[static_cast<size_t>(login - 1)];
            table[static_cast<size_t>(route.block)][static_cast<size_t>(channel)] = status;
            g_expected.AddMessage(login, {route.code, table[static_cast<size_t>(route.block)]});
        }
        NETCTL_DeliverMessage(login - 1, login, record.empty() ? nullptr : record.data(), length);
    }

    void Logout(int login) {
        WaitIdle();
        Pexa_Logout(login);
        m_tables[static_cast<size_t>(login - 1)] = Table{};
    }

    void Notice(ByteReader& input) {
        const int login = 1 + input.Take<uint8_t>() % kLogins;
        const int32_t port = input.Take<int32_t>();
        const std::vector<uint8_t> bytes = input.TakeBytes(input.Take<uint8_t>() % 16);
        std::string address(bytes.begin(), bytes.end());
        address = address.c_str();  // up to its first NUL, as the notice carries it
        g_expected.AddNotice(login, {address, port});
        NETCTL_DeliverDisconnect(login - 1, login, address.c_str(), port);
    }

private:
    std::array<Table, kLogins> m_tables{};
};

// Back to a clean state between inputs: nothing queued, no tables.
void Settle(Model& model) {
    WaitIdle();
    g_expected.CheckAllSeen();
    for (int login = 1; login <= kLogins; ++login) model.Logout(login);
    SetMessageCallback(true);
    NETCTL_JournalClear();
}

void ShutDown() {
    Pexa_UnInitSDK();
    NETCTL_Reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    NETCTL_Reset();
    FUZZ_CHECK(Pexa_InitSDK(1) != 0);
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&OnNotice), &g_expected);
    SetMessageCallback(true);
    std::atexit(ShutDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader input(data, size);
    Model model;
    while (!input.Empty()) {
        switch (input.Take<uint8_t>() % 8) {
        case 4:
            WaitIdle();
            model.callbackOn = !model.callbackOn;
            SetMessageCallback(model.callbackOn);
            break;
        case 5:
            model.Logout(1 + input.Take<uint8_t>() % kLogins);
            break;
        case 6: {
            // Kinds other than 0 and 3 change nothing.
            static constexpr int32_t kOtherKinds[] = {1, 2, 4, -1};
            Pexa_SetMessageCallback(kOtherKinds[input.Take<uint8_t>() % 4], nullptr, nullptr);
            // Without the manager as user value a message is dropped.
            const std::vector<uint8_t> record = input.TakeBytes(kRecordLength);
            FUZZ_CHECK(OnDeviceMessage(1, reinterpret_cast<const char*>(record.data()),
                                       static_cast<uint32_t>(record.size()), nullptr));
            break;
        }
        case 7:
            model.Notice(input);
            break;
        default:
            model.Message(input);
            break;
        }
    }
    Settle(model);
    return 0;
}
