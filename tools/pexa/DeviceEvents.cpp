/*
 * Hands device events from the network library's threads to the thread that prints. Each static
 * callback casts its user pointer back to the DeviceEvents object, fills an Event and passes it to
 * Add, which stamps the time, queues it under m_lock and sends a wakeup; Take empties the queue.
 */
#include "DeviceEvents.h"

#include "Wakeup.h"

#include <algorithm>
#include <cstring>

void DeviceEvents::OnMessage(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user) {
    try {
        auto* self = static_cast<DeviceEvents*>(user);
        {
            // This guard ends before Add is called: Add locks the same mutex, which cannot be
            // locked twice by one thread.
            std::lock_guard<std::mutex> guard(self->m_lock);
            if (!self->m_queueMessages) return;
        }
        Event event;
        event.kind = Event::Kind::kMessage;
        event.login = login;
        event.code = code;
        // Event::status holds 32 bytes, so a reported length of 40 is cut to 32; a null status
        // counts as length 0.
        event.statusLength = status == nullptr ? 0 : std::clamp<int32_t>(length, 0, 32);
        if (event.statusLength > 0) std::memcpy(event.status.data(), status, static_cast<size_t>(event.statusLength));
        self->Add(std::move(event));
    } catch (...) {
    }
}

void DeviceEvents::OnDisconnect(int32_t login, const char* address, int32_t port, void* user) {
    try {
        auto* self = static_cast<DeviceEvents*>(user);
        Event event;
        event.kind = Event::Kind::kDisconnect;
        event.login = login;
        event.address = address != nullptr ? address : "";
        event.port = port;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            // Kept apart from the queue, so Disconnected still answers true after Take has removed
            // the event.
            self->m_disconnectedLogins.insert(login);
        }
        self->Add(std::move(event));
    } catch (...) {
    }
}

void DeviceEvents::QueueMessages(bool on) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_queueMessages = on;
}

bool DeviceEvents::Disconnected(int32_t login) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_disconnectedLogins.count(login) != 0;
}

std::vector<DeviceEvents::Event> DeviceEvents::Take() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Event> taken;
    taken.swap(m_events);
    return taken;
}

void DeviceEvents::Add(Event event) {
    event.when = std::time(nullptr);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back(std::move(event));
    }
    wakeup::Notify();
}
