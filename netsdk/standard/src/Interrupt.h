// Makes blocking waits on sockets stoppable from another thread: every wait
// of the library polls its socket together with an interrupt's wake socket,
// a UDP socket on 127.0.0.1 connected to itself. Firing sends it one byte,
// which stays unread, so every later wait returns at once too.
#pragma once

#include "SocketApi.h"

#include <atomic>

namespace standard {

class Interrupt {
public:
    Interrupt();
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

    // Wakes every present and future wait on this interrupt. Thread-safe.
    void Fire();
    bool Fired() const { return m_fired.load(); }
    // The socket a wait adds to its poll set (kNoSocket if it could not be
    // made: waits then check Fired() at least every 50 ms).
    NativeSocket WakeSocket() const { return m_wake; }

private:
    std::atomic<bool> m_fired{false};
    NativeSocket m_wake = kNoSocket;
};

}  // namespace standard
