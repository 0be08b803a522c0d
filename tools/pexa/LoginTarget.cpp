/*
 * Settles address, user and password in that order because each step builds on the one before: the
 * device file entry found for the address supplies a missing user, and its password counts only
 * for that same user.
 */
#include "LoginTarget.h"

#include "CliFailure.h"

LoginTarget LoginTarget::Resolve(const GlobalSettings& settings, const std::optional<DeviceFile>& deviceFile) {
    LoginTarget target;
    std::optional<DeviceFileEntry> entry;
    if (settings.device) {
        target.address = *settings.device;
        if (deviceFile) entry = deviceFile->Find(target.address.host, target.address.port);
    } else if (deviceFile && !deviceFile->Devices().empty()) {
        entry = deviceFile->Devices().front();
        target.address.host = entry->address;
        target.address.port = entry->port;
    } else {
        throw CliFailure(ExitCode::kUsage, "no device given: use --device ADDRESS[:PORT] (or --device-file)");
    }
    if (deviceFile) target.listedInDeviceFile = entry.has_value();

    if (settings.user)
        target.user = *settings.user;
    else if (entry)
        target.user = entry->user;
    else
        throw CliFailure(ExitCode::kUsage, "no user name for " + target.address.ToString() + ": use --user");

    // With --user alice and an entry for bob, the password stays empty, so bob's password is not
    // sent under alice's name.
    if (settings.password)
        target.password = *settings.password;
    else if (entry && entry->user == target.user)
        target.password = entry->password;
    return target;
}
