#include "frame/CDeviceManager.h"

#include "frame/CMyThread.h"
#include "frame/DeviceEvents.h"
#include "media/CStreamSession.h"
#include "netlib/NetLib.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

// Guards s_instance. Shared by the deliveries' lookups (FromUser, twice per
// chunk on every stream's thread), which then never wait for one another.
std::shared_mutex s_instanceLock;
std::shared_ptr<CDeviceManager> s_instance;  // the live manager, or null

// LoginInfo offset 28 and the value at offset 12, by device kind.
void ApplyDeviceKind(const NetDeviceInfo& device, LoginInfo& info) {
    switch (static_cast<uint32_t>(device.deviceKind)) {
    case 0: info.deviceType = 1; break;
    case 1:
        info.deviceType = 4;
        info.videoChannels = device.ipChannelCount;
        break;
    case 2: info.deviceType = 2; break;
    case 3: info.deviceType = 5; break;
    default:
        info.deviceType = 1;
        info.videoChannels = static_cast<int32_t>(static_cast<uint32_t>(device.videoChannelCount) +
                                                  static_cast<uint32_t>(device.ipChannelCount));
        break;
    }
}

void FillLoginInfo(const NetDeviceInfo& device, LoginInfo& info) {
    info.alarmInputs = device.alarmInCount;
    info.alarmOutputs = device.alarmOutCount;
    info.ipChannels = device.ipChannelCount;
    info.channelTotal = static_cast<int32_t>(static_cast<uint32_t>(device.channelCount) +
                                             static_cast<uint32_t>(device.ipChannelCount));
    info.diskCount = device.diskCount;
    info.videoChannels = device.videoChannelCount;
    ApplyDeviceKind(device, info);
}

}  // namespace

std::shared_ptr<CDeviceManager> CDeviceManager::GetInstance() {
    std::lock_guard<std::shared_mutex> guard(s_instanceLock);
    if (!s_instance) s_instance = std::make_shared<CDeviceManager>();
    return s_instance;
}

void CDeviceManager::FreeInstance() {
    std::shared_ptr<CDeviceManager> released;
    {
        std::lock_guard<std::shared_mutex> guard(s_instanceLock);
        released.swap(s_instance);
    }
    // Destroyed here unless a delivery still holds it; then by that delivery.
}

std::shared_ptr<CDeviceManager> CDeviceManager::FromUser(void* user) {
    if (user == nullptr) return nullptr;
    std::shared_lock<std::shared_mutex> guard(s_instanceLock);
    if (s_instance.get() != user) return nullptr;
    return s_instance;
}

CDeviceManager::CDeviceManager() : m_worker(new CMyThread(nullptr)) {}

CDeviceManager::~CDeviceManager() {
    // Waits for a running record search, unless this is its own thread.
    CMyThread::Dispose(m_worker);
}

uint8_t CDeviceManager::InitSDK(int32_t adapterId) {
    CMyThread::ReapFinished();
    bool ok = NETSDK_Init(&OnDisconnect, this) != 0;
    if (ok) ok = netlib::LowByteTrue(NETSDK_SetMessageCallback(&OnDeviceMessage, this));
    if (ok) ok = netlib::LowByteTrue(NETSDK_SetConnectTime(netlib::kConnectWaitMs, netlib::kConnectTries));
    m_adapterId.store(adapterId);
    return ok ? 1 : 0;
}

void CDeviceManager::UnInitSDK() {
    {
        // The library's clean-up returns once no callback of it runs (except
        // the one this may be called from) and none starts afterwards. This
        // may run inside a client callback, holding a session's gate: while
        // it waits, a delivery meeting a busy session parks its chunk instead
        // of waiting, for every session, so the clean-up never waits for a
        // delivery that waits for this thread.
        SessionRegistry::StopAll stopping(m_sessions);
        NETSDK_Cleanup();
        for (auto& session : m_sessions.RemoveAll()) EndSession(std::move(session));
    }
    StopWorker();
}

void CDeviceManager::StopWorker() {
    // A started record search reports before shutdown goes on, and the
    // worker's thread ends; called from inside a report, the thread ends once
    // that report has returned.
    m_worker->Finish();
}

int32_t CDeviceManager::LoginDevice(const char* address, int32_t port, const char* user,
                                    const char* password, LoginInfo* info, int32_t /*unused*/) {
    NetDeviceInfo device;
    std::memset(&device, 0, sizeof device);
    int32_t error = 0;
    const auto port16 = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
    const int32_t login = NETSDK_Login(address, port16, user, password, &device, 0, &error);
    if (login <= 0) return login;
    NETSDK_StartMessageChannel(login);
    if (info != nullptr) FillLoginInfo(device, *info);
    return login;
}

int32_t CDeviceManager::Logout(int32_t login) {
    // The library's log-out returns once no message of this login is being
    // delivered (a library may also end and wait for the login's streams).
    // While it waits, deliveries meeting a busy session of this login park
    // instead of waiting, as during shutdown: this may run inside one of
    // their callbacks.
    SessionRegistry::StopAll stopping(m_sessions, login);
    NETSDK_StopMessageChannel(login);
    const int32_t result = NETSDK_Logout(login);
    QMutexLocker locker(&m_stateLock);
    m_channelStates.erase(login);
    return result;
}
