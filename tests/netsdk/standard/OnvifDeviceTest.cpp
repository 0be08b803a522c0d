// The ONVIF client's authentication against a scripted device: the clock
// read first and read again once after a refused token, and HTTP Digest
// with a stale nonce.
#include "LoopbackServer.h"
#include "OnvifDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace standard;
using standardtest::LoopbackServer;

namespace {

// Runs the ONVIF client against a device that plays back scripted HTTP answers, then checks how
// the call ended and which requests were sent. Envelope and Http build the answers. Device serves
// them on the loopback server's thread and stores each request under a lock, which the test thread
// takes again to count. Clock requests get the same answer each time, while other requests use up
// informationAnswers in order and after that succeed. The tests fill the script before creating
// the server, and declare the Device first so that it outlives the serving thread.
std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:t=\"http://www.onvif.org/ver10/schema\"><e:Body>" + body + "</e:Body></e:Envelope>";
}

// Content-Length is taken from the body, so a client can tell where an answer ends while the
// connection stays open. Lines in extra must bring their own CRLF, as the challenges below do.
std::string Http(int status, const std::string& body, const std::string& extra = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/soap+xml\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Says 10:00:00 on 1 January 2030; a test looks for this time in the tokens sent afterwards.
const std::string kClock = Envelope(
    "<GetSystemDateAndTimeResponse><SystemDateAndTime><t:UTCDateTime><t:Time><t:Hour>10</t:Hour><t:Minute>0</t:Minute>"
    "<t:Second>0</t:Second></t:Time><t:Date><t:Year>2030</t:Year><t:Month>1</t:Month><t:Day>1</t:Day></t:Date>"
    "</t:UTCDateTime></SystemDateAndTime></GetSystemDateAndTimeResponse>");
const std::string kExpired = Envelope(
    "<e:Fault><e:Code><e:Value>e:Sender</e:Value><e:Subcode><e:Value>ter:NotAuthorized</e:Value><e:Subcode>"
    "<e:Value>wsu:MessageExpired</e:Value></e:Subcode></e:Subcode></e:Code><e:Reason><e:Text>expired</e:Text>"
    "</e:Reason></e:Fault>");
const std::string kInformation = Envelope("<GetDeviceInformationResponse><Model>M</Model></GetDeviceInformationResponse>");

// Answers each request by its operation with the next scripted answer.
struct Device {
    std::mutex lock;  // the server thread appends, the test reads
    std::vector<std::string> requests;
    // Lists only the answers that come before the success; with none left, a request gets
    // kInformation.
    std::vector<std::string> informationAnswers;
    size_t informationServed = 0;

    void Serve(NativeSocket s) {
        for (;;) {
            const std::string request = LoopbackServer::ReadRequest(s);
            if (request.empty()) return;
            std::string answer;
            {
                // The request is stored before its answer is sent, so once a call has returned its
                // requests are all there to be counted.
                std::lock_guard<std::mutex> guard(lock);
                requests.push_back(request);
                if (request.find("GetSystemDateAndTime") != std::string::npos) answer = Http(200, kClock);
                else if (informationServed < informationAnswers.size()) answer = informationAnswers[informationServed++];
                else answer = Http(200, kInformation);
            }
            LoopbackServer::SendText(s, answer);
        }
    }
    // Counts the requests that contain the text, not how often it occurs in them.
    size_t Count(const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        size_t n = 0;
        for (const auto& request : requests) n += request.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
};

CallResult Information(OnvifDevice& device) {
    return device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetDeviceInformation");
    });
}

}  // namespace

TEST(OnvifDevice, ReadsTheClockAgainOnceAfterATimeFault) {
    Device scripted;
    scripted.informationAnswers = {Http(400, kExpired)};
    LoopbackServer server([&](NativeSocket s, int) { scripted.Serve(s); });
    OnvifDevice device("127.0.0.1", server.port(), {"admin", "secret"}, {3000, 1}, nullptr);
    ASSERT_TRUE(device.ReadClock());
    // The device's clock is years ahead of ours: its offset is kept.
    EXPECT_GT(device.ClockOffsetMs(), 0);
    const CallResult result = Information(device);
    EXPECT_TRUE(result.Ok()) << result.error;
    // ReadClock sends the first and the time fault brings the second, after which the operation is
    // sent again and succeeds.
    EXPECT_EQ(scripted.Count("GetSystemDateAndTime"), 2u);
    EXPECT_EQ(scripted.Count("GetDeviceInformation"), 2u);
    // The match stops before the seconds, so a token may be made some seconds after the clock was
    // read.
    EXPECT_EQ(scripted.Count("2030-01-01T10:00:"), 2u);  // both tokens made in the device's time
    EXPECT_EQ(scripted.Count("secret"), 0u);
}

TEST(OnvifDevice, ASecondRefusalIsTheCredentialsError) {
    Device scripted;
    // The third fault would meet a client that tried again without end; the count of 2 below shows
    // it is not reached.
    scripted.informationAnswers = {Http(400, kExpired), Http(400, kExpired), Http(400, kExpired)};
    LoopbackServer server([&](NativeSocket s, int) { scripted.Serve(s); });
    OnvifDevice device("127.0.0.1", server.port(), {"admin", "wrong"}, {3000, 1}, nullptr);
    ASSERT_TRUE(device.ReadClock());
    EXPECT_EQ(Information(device).status, CallStatus::kRefused);
    EXPECT_EQ(scripted.Count("GetDeviceInformation"), 2u);  // once, then once more after the clock
}

TEST(OnvifDevice, AnswersDigestAgainForAStaleNonce) {
    Device scripted;
    const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", nonce=\"n1\"\r\n";
    const std::string stale = "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", nonce=\"n2\", stale=true\r\n";
    scripted.informationAnswers = {Http(401, "", challenge), Http(401, "", stale)};
    LoopbackServer server([&](NativeSocket s, int) { scripted.Serve(s); });
    OnvifDevice device("127.0.0.1", server.port(), {"admin", "secret"}, {3000, 1}, nullptr);
    const CallResult result = Information(device);
    EXPECT_TRUE(result.Ok()) << result.error;
    // The first request knows no nonce, the second answers n1, and the third answers n2 and gets
    // the success.
    EXPECT_EQ(scripted.Count("nonce=\"n2\""), 1u);
}

TEST(OnvifDevice, ARepeated401IsARefusal) {
    Device scripted;
    const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", qop=\"auth\", nonce=\"n1\"\r\n";
    // The challenge does not say stale, so its return after an answer means the credentials were
    // refused. Eight copies keep the default success out of reach of a few retries.
    scripted.informationAnswers = std::vector<std::string>(8, Http(401, "", challenge));
    LoopbackServer server([&](NativeSocket s, int) { scripted.Serve(s); });
    OnvifDevice device("127.0.0.1", server.port(), {"admin", "wrong"}, {3000, 1}, nullptr);
    EXPECT_EQ(Information(device).status, CallStatus::kRefused);
}
