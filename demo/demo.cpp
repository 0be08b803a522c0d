// Demo client: loads the adapter at run time, as a video-management client
// does, logs in to the first device of a device file and prints what the
// log-in reports.
#include <pexa_adapter.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// The library handle and the entry points looked up in it. decltype takes each signature from the
// adapter's header without evaluating the export, so the demo needs no link to the library.
struct Adapter {
    void* handle = nullptr;
    decltype(&Pexa_InitSDK) initSdk = nullptr;
    decltype(&Pexa_UnInitSDK) unInitSdk = nullptr;
    decltype(&Pexa_LoginDevice) login = nullptr;
    decltype(&Pexa_Logout) logout = nullptr;

    template <typename Fn>
    bool Resolve(Fn& fn, const char* name) {
        // Fn is deduced from the field passed in, so the compiler cannot check that the name
        // belongs to that field; the two must be kept in step.
        fn = reinterpret_cast<Fn>(dlsym(handle, name));
        if (fn == nullptr) std::fprintf(stderr, "demo: the adapter lacks %s\n", name);
        return fn != nullptr;
    }

    bool Load(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (handle == nullptr) {
            std::fprintf(stderr, "demo: cannot load %s: %s\n", path.c_str(), dlerror());
            return false;
        }
        // The chain stops at the first export not found, so only that one is reported and the
        // later pointers stay null.
        return Resolve(initSdk, "Pexa_InitSDK") && Resolve(unInitSdk, "Pexa_UnInitSDK") &&
               Resolve(login, "Pexa_LoginDevice") && Resolve(logout, "Pexa_Logout");
    }
};

struct DeviceAccess {
    std::string address, user, password;
    int port = 0;
};

// Accepts a top-level array or an object with a "devices" array. Text that is not valid JSON gives
// an empty document and so ends as "no device".
bool ReadFirstDevice(const char* path, DeviceAccess& device) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "demo: cannot read the device file %s\n", path);
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonArray devices = doc.isArray() ? doc.array() : doc.object().value("devices").toArray();
    if (devices.isEmpty()) {
        std::fprintf(stderr, "demo: no device in %s\n", path);
        return false;
    }
    const QJsonObject first = devices.first().toObject();
    // A missing or wrongly typed value becomes an empty string, or 0 for the port, and is still
    // passed to the log-in.
    device.address = first.value("address").toString().toStdString();
    device.port = first.value("port").toInt();
    device.user = first.value("user").toString().toStdString();
    device.password = first.value("password").toString().toStdString();
    return true;
}

// Looks beside the program: bin/demo gives bin/libPexaAdapter.so. Without a slash, as when the
// shell finds the program through PATH, the current directory is used.
std::string AdapterPath(const char* argv0) {
    std::string self(argv0);
    const auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/libPexaAdapter.so";
}

}  // namespace

// Exits with 2 for bad usage or an unusable device file, and with 1 when loading, initialising or
// logging in fails.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEVICE-FILE\n", argv[0]);
        return 2;
    }
    DeviceAccess device;
    if (!ReadFirstDevice(argv[1], device)) return 2;
    Adapter adapter;
    if (!adapter.Load(AdapterPath(argv[0]))) return 1;

    if (!adapter.initSdk(1)) {
        std::fprintf(stderr, "demo: initialisation failed\n");
        return 1;
    }
    LoginInfo info{};
    const int32_t login = adapter.login(device.address.c_str(), device.port, device.user.c_str(),
                                        device.password.c_str(), &info, 0);
    if (login <= 0) {
        std::fprintf(stderr, "demo: log-in to %s:%d refused (%d)\n", device.address.c_str(), device.port, login);
        // Once initSdk has succeeded, each way out of main has to call unInitSdk.
        adapter.unInitSdk();
        return 1;
    }
    std::printf("logged in to %s:%d as %s, handle %d\n", device.address.c_str(), device.port,
                device.user.c_str(), login);
    std::printf("  channels total   %d\n  alarm inputs     %d\n  alarm outputs    %d\n"
                "  video channels   %d\n  IP channels      %d\n  disks            %d\n"
                "  device type      %d\n",
                info.channelTotal, info.alarmInputs, info.alarmOutputs, info.videoChannels,
                info.ipChannels, info.diskCount, info.deviceType);
    // Teardown runs in reverse order of setup; dlclose comes last because the function pointers
    // lead into the library's code.
    std::printf("log-out: %d\n", adapter.logout(login));
    adapter.unInitSdk();
    dlclose(adapter.handle);
    return 0;
}
