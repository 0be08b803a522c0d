// What the tests through the adapter need of the test rig: its rig.env, its
// control interfaces, and frames collected from the adapter's callbacks.
#pragma once

#include "HttpClient.h"
#include "Url.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standardtest {

// KEY=VALUE lines of STATE_DIR/rig.env; empty when the rig did not start
// (then STATE_DIR/skip-reason says why).
inline std::map<std::string, std::string> ReadRigEnv(const std::string& state) {
    std::map<std::string, std::string> values;
    std::ifstream in(state + "/rig.env");
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
        values[line.substr(0, equals)] = value;
    }
    return values;
}

inline std::string SkipReason(const std::string& state) {
    std::ifstream in(state + "/skip-reason");
    std::string reason;
    std::getline(in, reason);
    return reason.empty() ? "the rig did not start" : reason;
}

// A call of a control interface; the JSON answer, or null on failure.
inline QJsonDocument Control(const std::string& url, const std::string& method = "POST") {
    const auto parsed = standard::ParseUrl(url);
    if (!parsed) return {};
    standard::HttpClient client(parsed->host, parsed->port, {});
    standard::HttpRequest request;
    request.method = method;
    request.path = parsed->path;
    const auto result = client.Send(request, standard::Deadline::In(10000), false);
    if (result.io != standard::IoStatus::kOk || result.status != 200) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.body));
}

// Waits for `condition` (checked every few milliseconds) at most `seconds`.
inline bool WaitFor(const std::function<bool()>& condition, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The bytes of an adapter stream, its header and payload calls joined.
struct StreamBytes {
    std::mutex lock;  // guards the members below: the callback runs on the library's thread
    std::vector<uint8_t> bytes;
    int calls = 0;
    std::function<void(int32_t stream)> inside;  // run inside each call, when set

    size_t Size() {
        std::lock_guard<std::mutex> guard(lock);
        return bytes.size();
    }
    std::vector<uint8_t> Copy() {
        std::lock_guard<std::mutex> guard(lock);
        return bytes;
    }
};

}  // namespace standardtest
