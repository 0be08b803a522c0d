// Target of the adapter's message and disconnection callbacks. The callbacks
// run on the network library's threads: they only queue what arrived and
// wake the main thread, which prints.
#pragma once

#include <pexa_adapter.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class DeviceEvents {
public:
    struct Event {
        enum class Kind { kMessage, kDisconnect };
        Kind kind = Kind::kMessage;
        std::time_t when = 0;
        int32_t login = 0;
        int32_t code = 0;                      // message code
        std::array<uint8_t, 32> status{};      // message: status byte per channel
        int32_t statusLength = 0;
        std::string address;                   // disconnection
        int32_t port = 0;
    };

    static void OnMessage(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user);
    static void OnDisconnect(int32_t login, const char* address, int32_t port, void* user);

    // Messages are queued only when asked for; disconnections always.
    void QueueMessages(bool on);
    // Whether a disconnection notice arrived for this login.
    bool Disconnected(int32_t login) const;
    // The events that arrived since the last call, oldest first.
    std::vector<Event> Take();

private:
    void Add(Event event);

    mutable std::mutex m_lock;  // guards every field below
    bool m_queueMessages = false;
    std::vector<Event> m_events;
    std::set<int32_t> m_disconnectedLogins;
};
