// A live stream's RTSP session against a scripted camera: keep-alives before
// the session timeout, TEARDOWN at the stop, and a stop that does not wait
// for a camera that stopped answering.
#include "LiveStream.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace standard;
using standardtest::LoopbackServer;

namespace {

// An array and not a pointer, so that sizeof gives its length. It describes a single H.264 track.
const char kSdp[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=live\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                    "a=rtpmap:96 H264/90000\r\na=control:track0\r\n";

struct Camera {
    std::mutex lock;  // the server thread writes, the test reads
    std::vector<std::string> methods;
    // Cleared before the server starts by the test that wants a silent camera.
    std::atomic<bool> answerTeardown{true};
    int Count(const std::string& method) {
        std::lock_guard<std::mutex> guard(lock);
        int n = 0;
        for (const auto& m : methods) n += m == method ? 1 : 0;
        return n;
    }
};

// Serves one connection until the client closes it or a TEARDOWN comes. Methods are written down
// before they are answered, so a call that has had its reply is already counted.
void Serve(Camera& camera, NativeSocket s) {
    for (;;) {
        const std::string request = LoopbackServer::ReadRequest(s);
        if (request.empty()) return;
        const std::string method = request.substr(0, request.find(' '));
        {
            std::lock_guard<std::mutex> guard(camera.lock);
            camera.methods.push_back(method);
        }
        // Comes after the method was written down, so the silent camera's TEARDOWN is counted
        // although it gets no answer.
        if (method == "TEARDOWN" && !camera.answerTeardown) {
            LoopbackServer::ReadUntil(s, "never");  // silent until the client closes
            return;
        }
        const size_t at = request.find("CSeq: ");
        // The reply must carry the number of its request. The 6 is the length of "CSeq: ": with
        // the field at 20 and its line end at 27, the value has 27 - 20 - 6 = 1 character.
        std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + request.substr(at + 6, request.find("\r\n", at) - at - 6) + "\r\n";
        if (method == "OPTIONS") reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
        // DESCRIBE sends the description without the closing zero of the array, hence the length
        // less one. SETUP grants a session of 2 s, short enough for the test to see keep-alives
        // soon.
        if (method == "DESCRIBE")
            reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp;
        else if (method == "SETUP")
            reply += "Session: abc;timeout=2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
        else
            reply += "\r\n";
        LoopbackServer::SendText(s, reply);
        if (method == "TEARDOWN") return;
    }
}

// Polls until the condition holds and gives up after 20 s, so a missing event fails the test and
// does not hang it.
bool WaitFor(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

TEST(LiveStreamSession, KeepsTheSessionAliveAndTearsItDown) {
    Camera camera;
    LoopbackServer server([&](NativeSocket s, int) { Serve(camera, s); });
    auto login = std::make_shared<LoginSession>(1, "127.0.0.1", server.port(), Credentials{}, ConnectSettings{3000, 1});
    auto stream = std::make_shared<LiveStream>(1, login, nullptr);
    ASSERT_TRUE(stream->StartAt("rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live"));
    // Timeout 2 s: a keep-alive every second, well before it runs out.
    EXPECT_TRUE(WaitFor([&] { return camera.Count("GET_PARAMETER") >= 2; }));
    // Stopped while the camera still answers, so this is the orderly end, with the TEARDOWN
    // replied to.
    stream->Stop();
    EXPECT_EQ(camera.Count("TEARDOWN"), 1);
    // One SETUP shows that the session was kept and not quietly replaced by a new one.
    EXPECT_EQ(camera.Count("SETUP"), 1);
}

TEST(LiveStreamSession, AStopDoesNotWaitLongForASilentCamera) {
    Camera camera;
    camera.answerTeardown = false;
    LoopbackServer server([&](NativeSocket s, int) { Serve(camera, s); });
    auto login = std::make_shared<LoginSession>(1, "127.0.0.1", server.port(), Credentials{}, ConnectSettings{2000, 1});
    auto stream = std::make_shared<LiveStream>(1, login, nullptr);
    ASSERT_TRUE(stream->StartAt("rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live"));
    // Measured from here, so that the time for opening the stream does not count.
    const auto start = std::chrono::steady_clock::now();
    stream->Stop();
    // Less than the connect time of 2000 ms: the stop may give the camera a moment to answer, but
    // not the whole of that time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    // The camera was still told, even though it did not reply.
    EXPECT_EQ(camera.Count("TEARDOWN"), 1);
}
