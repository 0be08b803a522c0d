/*
 * Runs one session with the adapter, from loading the library to logging out and uninitialising
 * it. The constructor reads the device file if there is one, enters the adapter's directory, loads
 * the library and registers the disconnect callback. Login then resolves the target and keeps the
 * login id and device info, which the channel checks and Shutdown rely on. When a login fails, a
 * device search decides which error the user sees. Shutdown serves both the destructor and a
 * constructor that fails after loading, and does its work once.
 */
#include "AdapterSession.h"

#include "CliFailure.h"
#include "Console.h"
#include "Paths.h"
#include "Wakeup.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kSearchTime = 1;
constexpr std::chrono::milliseconds kNoticeGrace{500};
constexpr int kNoticePollMs = 50;
constexpr int kSearchCapacity = 100;
constexpr int32_t kLastRecordChannel = 255;  // RecordFileInfo.channel is one byte

// The length is capped at the array size, so an address that fills the whole field without a
// terminating zero is still read within bounds.
std::string FoundAddress(const FoundDeviceInfo& device) {
    return std::string(device.address, strnlen(device.address, sizeof device.address));
}

// The mask has a fixed width, so the log does not reveal the password's length, only whether one
// was given.
std::string Masked(const std::string& password) { return password.empty() ? "(none)" : "****"; }

}  // namespace

AdapterSession::AdapterSession(const GlobalSettings& settings)
    : m_settings(settings), m_events(std::make_shared<DeviceEvents>()) {
    if (m_settings.deviceFile) {
        if (m_settings.deviceFileIsDemo && m_settings.verbose)
            console::Err("pexa: no device file given: using the demo device file " + *m_settings.deviceFile);
        m_deviceFile = DeviceFile::Load(*m_settings.deviceFile);
        // Set before the library is loaded and InitSDK runs, so that code reading the variable at
        // either point finds the path.
        qputenv("NETSDK_DEVICE_FILE", QByteArray::fromStdString(*m_settings.deviceFile));
    }
    // Checked ahead of the directory change and the load, so a missing or unreadable file is
    // reported with the system's own reason.
    if (access(m_settings.adapterPath.c_str(), R_OK) != 0)
        throw CliFailure(ExitCode::kAdapter, "cannot load the adapter " + m_settings.adapterPath + ": " + std::strerror(errno));
    const std::string directory = paths::DirectoryOf(m_settings.adapterPath);
    // This changes the directory of the whole process; relative names used afterwards resolve
    // against the adapter's folder.
    if (chdir(directory.c_str()) != 0)
        throw CliFailure(ExitCode::kAdapter, "cannot enter the adapter's directory " + directory);
    if (m_settings.verbose && m_settings.networkLibrary)
        console::Err("pexa: loading the network library " + *m_settings.networkLibrary);
    if (m_settings.verbose) console::Err("pexa: loading " + m_settings.adapterPath);
    m_library = std::make_unique<AdapterLibrary>(m_settings.adapterPath, m_settings.networkLibrary.value_or(""));
    // The adapter receives only a raw pointer to the events object. This extra reference keeps the
    // object alive until Shutdown has called UnInitSDK.
    m_kept.push_back(m_events);
    try {
        const bool initialised = Api().InitSDK(kAdapterId) != 0;
        Api().SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&DeviceEvents::OnDisconnect),
                                 m_events.get());
        if (!initialised) throw CliFailure(ExitCode::kAdapter, "the adapter could not initialise the network library");
    } catch (...) {
        // A throwing constructor skips the destructor, so the session is wound down here,
        // including after a failed InitSDK.
        Shutdown();
        throw;
    }
}

AdapterSession::~AdapterSession() { Shutdown(); }

// The order matters: log out while the library is still initialised, uninitialise it, and only
// then drop the objects its callbacks may point to. The flag makes a repeated call do nothing, as
// does a library that was never loaded.
void AdapterSession::Shutdown() noexcept {
    if (m_released || !m_library) return;
    m_released = true;
    if (m_login > 0) {
        Api().Logout(m_login);
        if (m_settings.verbose) console::Err(console::Format("pexa: logged out (login %d)", m_login));
    }
    Api().UnInitSDK();
    m_kept.clear();
}

void AdapterSession::Login() {
    m_target = LoginTarget::Resolve(m_settings, m_deviceFile);
    const LoginTarget& target = *m_target;
    if (m_settings.verbose)
        console::Err("pexa: logging in to " + target.address.ToString() + " as " + target.user + " (password " +
                     Masked(target.password) + ")");
    LoginInfo info{};
    const int32_t login = Api().LoginDevice(target.address.host.c_str(), target.address.port, target.user.c_str(),
                                            target.password.c_str(), &info, 0);
    // Only a positive id counts as a login. Shutdown applies the same test, so a refused attempt
    // leaves nothing to log out.
    if (login > 0) {
        m_login = login;
        m_info = info;
        return;
    }
    // The returned id is not used to tell an absent device from a refused user, so the search
    // settles it. Only kAnswers reaches the last throw, which blames the user name or password.
    const Presence presence = LookForDevice(target);
    if (presence == Presence::kNoDevicesAtAll)
        throw CliFailure(ExitCode::kUnknownDevice,
                         "no device answers at " + target.address.ToString() +
                             ": the network library knows no device at all (it refused the device file; its "
                             "reason is above)");
    if (presence == Presence::kUnknown)
        throw CliFailure(ExitCode::kUnknownDevice, "no device answers at " + target.address.ToString());
    throw CliFailure(ExitCode::kLoginRefused, "the device " + target.address.ToString() + " refused the log-in of user \"" +
                                                  target.user + "\": wrong user name or password");
}

AdapterSession::Presence AdapterSession::LookForDevice(const LoginTarget& target) const {
    // A device that answers a network search (with its address and port) is
    // there; so is one the device file lists, as long as the library has
    // loaded any device at all.
    std::vector<FoundDeviceInfo> found(kSearchCapacity);
    int32_t count = 0;
    // A failed search counts as finding nothing, whatever it left in count.
    if (Api().SearchDevice(found.data(), &count, kSearchTime) == 0) count = 0;
    // Bounded by the buffer as well as by the reported count: with a count of 120, only the first
    // 100 entries are read.
    for (int32_t i = 0; i < count && i < kSearchCapacity; ++i) {
        const FoundDeviceInfo& device = found[static_cast<size_t>(i)];
        if (target.address.host == FoundAddress(device) && device.value64 == target.address.port)
            return Presence::kAnswers;
    }
    // Reached when no entry matched. For a listed device, a count of 3 gives kAnswers and a count
    // of 0 gives kNoDevicesAtAll. An unset flag is treated as not listed.
    if (target.listedInDeviceFile.value_or(false)) return count > 0 ? Presence::kAnswers : Presence::kNoDevicesAtAll;
    return Presence::kUnknown;
}

// Gives a disconnect notice up to 500 ms to arrive, checking between waits of 50 ms. The flag is
// read once more at the end, so a notice that comes during the last wait still counts.
bool AdapterSession::DisconnectedAfterRefusal() const {
    const auto deadline = std::chrono::steady_clock::now() + kNoticeGrace;
    while (!Disconnected() && std::chrono::steady_clock::now() < deadline) wakeup::Wait(kNoticePollMs);
    return Disconnected();
}

// Channels count from 0: with 4 channels, 3 passes and 4 throws, naming the range 0 to 3. A total
// of zero or less gets its own message, since the range would otherwise read 0 to -1. The messages
// read m_target, so Login must come first.
void AdapterSession::RequireChannel(int32_t channel) const {
    const int32_t channels = m_info.channelTotal;
    if (channel >= 0 && channel < channels) return;
    if (channels <= 0)
        throw CliFailure(ExitCode::kBadChannel, console::Format("channel %d is out of range: %s reports no channels",
                                                                channel, m_target->address.ToString().c_str()));
    throw CliFailure(ExitCode::kBadChannel,
                     console::Format("channel %d is out of range: %s has channels 0 to %d", channel,
                                     m_target->address.ToString().c_str(), channels - 1));
}

// The device's own range is checked first. On a device with 300 channels, 255 passes, 256 fails
// here, and 300 already fails in RequireChannel.
void AdapterSession::RequireRecordChannel(int32_t channel) const {
    RequireChannel(channel);
    if (channel <= kLastRecordChannel) return;
    throw CliFailure(ExitCode::kBadChannel,
                     console::Format("channel %d cannot be reached by record commands: the adapter's recordings name "
                                     "their channel in one byte (0 to %d)",
                                     channel, kLastRecordChannel));
}
