// Stream deliveries: from the network library's callbacks through the
// session registry into the sessions.
#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"
#include "media/StreamCallbacks.h"

int32_t OnStreamData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length, void* user) {
    // An exception must not unwind into the library's calling code, so it ends here and the
    // library still gets 1.
    try {
        if (auto manager = CDeviceManager::FromUser(user)) manager->DeliverStreamData(stream, dataType, data, length);
    } catch (...) {
    }
    return 1;
}

int32_t OnStreamDataRecord(int32_t stream, const StreamDataChunk* chunk, void* user) {
    try {
        auto manager = CDeviceManager::FromUser(user);
        if (manager && chunk != nullptr) manager->DeliverStreamData(stream, chunk->dataType, chunk->data, chunk->length);
    } catch (...) {
    }
    return 1;
}

// Answers 1 only when the total was passed to a session; no manager, no session or an exception
// gives 0.
int32_t OnStreamPos(int32_t stream, uint32_t total, uint32_t done, void* user) {
    try {
        if (auto manager = CDeviceManager::FromUser(user)) return manager->DeliverStreamPos(stream, total, done);
    } catch (...) {
    }
    return 0;
}

void CDeviceManager::DeliverStreamData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length) {
    // Find has released the registry's lock by now, so a client callback run by InputData can stop
    // the stream, which needs that lock exclusively.
    if (auto session = m_sessions.Find(stream)) session->InputData(stream, dataType, data, length);
}

int32_t CDeviceManager::DeliverStreamPos(int32_t stream, uint32_t total, uint32_t done) {
    auto session = m_sessions.Find(stream);
    if (!session) return 0;
    session->SetTotal(stream, total, done);
    return 1;
}

void CDeviceManager::FileSession(int32_t stream, std::shared_ptr<CStreamSession> session) {
    // The replaced session is ended after Insert has let the registry's lock go, because End may
    // call the client and wait for a running delivery.
    if (auto replaced = m_sessions.Insert(stream, std::move(session))) EndSession(std::move(replaced));
}

void CDeviceManager::EndSession(std::shared_ptr<CStreamSession> session) {
    if (session) session->End();
}
