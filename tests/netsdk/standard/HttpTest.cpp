// HTTP/1.1 responses, authentication and the client against scripted
// servers, broken ones included.
#include "HttpAuth.h"
#include "HttpClient.h"
#include "HttpResponseParser.h"
#include "LoopbackServer.h"
#include "Url.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace standard;
using standardtest::LoopbackServer;

namespace {

// One response as sent and what must become of it. The body and the keep-alive flag are compared
// just for cases that are done; for the others a non-empty error is enough.
struct ParseCase {
    const char* name;
    std::string wire;
    bool done;
    std::string body;
    bool keepAlive;
};

// Plays the part of a connection: offers the text in pieces of at most `step` bytes and stops once
// the parser is done or has failed. The small default limit lets the cases pass it with little
// data.
HttpResponseParser ParseAll(const std::string& wire, size_t step, size_t maxBody = 1024) {
    HttpResponseParser parser(maxBody);
    size_t at = 0;
    while (at < wire.size() && !parser.Done() && !parser.Failed()) {
        const size_t take = std::min(step, wire.size() - at);
        // The parser may take less than it was offered, and the rest is offered again. It has to
        // take something, finish or fail on a call, or this loop would not end.
        at += parser.Feed(reinterpret_cast<const uint8_t*>(wire.data()) + at, take);
    }
    // The end of the text stands for the server closing. That completes a body without a length,
    // but is an error when 3 of 10 announced bytes have come.
    if (!parser.Done() && !parser.Failed()) parser.FinishAtClose();
    return parser;
}

}  // namespace

TEST(HttpResponseParser, ReadsEveryBodyFormWhateverTheSplit) {
    // Worked through: the chunks of 3 and 2 bytes join to "hello", while the extension after the
    // size and the trailer after the last chunk are dropped. For the limit, hex 400 is 1024 bytes
    // and fills it exactly, so the one byte of the next chunk is too many. Two lengths that
    // disagree are refused, not chosen between.
    const ParseCase cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello", true},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nhel\r\n2\r\nlo\r\n0\r\nX-T: 1\r\n\r\n",
         true, "hello", true},
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello", true, "hello", false},
        {"continue first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, "ok", true},
        {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", true, "ok", true},
        {"1.0 closes", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, "ok", false},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, "", true},
        {"lengths differ", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", false, "", false},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nok", false, "", false},
        {"body past limit", "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n", false, "", false},
        {"chunks past limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" + std::string(1024, 'a') +
                                  "\r\n1\r\nb\r\n0\r\n\r\n", false, "", false},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, "", false},
        {"chunk longer than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n", false, "",
         false},
        {"closed mid body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, "", false},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, "", false},
        {"head never ends", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'x'), false, "", false},
        {"unknown coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, "", false},
    };
    for (const ParseCase& c : cases) {
        // One byte at a time cuts between CR and LF and inside numbers, seven bytes cut at uneven
        // places, and the full size delivers the response in one call. The outcome must be the
        // same.
        for (size_t step : {size_t{1}, size_t{7}, c.wire.size()}) {
            const HttpResponseParser parser = ParseAll(c.wire, step);
            EXPECT_EQ(parser.Done(), c.done) << c.name << " step " << step << ": " << parser.error();
            if (c.done) {
                EXPECT_EQ(parser.body(), c.body) << c.name;
                EXPECT_EQ(parser.KeepAlive(), c.keepAlive) << c.name;
            } else {
                // A refusal without a reason would leave the client nothing to report.
                EXPECT_FALSE(parser.error().empty()) << c.name;
            }
        }
    }
}

TEST(HttpResponseParser, LeavesTheNextResponseUnread) {
    const std::string two = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\n";
    HttpResponseParser parser(1024);
    // The returned count marks where the first response ends. Whoever reads the connection must
    // keep what lies behind it for the next one.
    const size_t used = parser.Feed(reinterpret_cast<const uint8_t*>(two.data()), two.size());
    EXPECT_TRUE(parser.Done());
    EXPECT_EQ(two.substr(used), "HTTP/1.1 200 OK\r\n");
}

TEST(HttpAuth, DigestWithQopMatchesTheRfcExample) {
    // Basic stands first in the list, so this also shows that the choice goes by strength and not
    // by the order the server sent.
    const auto challenge = ChooseChallenge(
        {"Basic realm=\"x\"", "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                              "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""});
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->scheme, AuthChallenge::Scheme::kDigest);
    Authenticator authenticator(*challenge, {"Mufasa", "Circle Of Life"});
    // The response hash covers the client nonce, so it can be compared with a known value just
    // when that nonce is fixed.
    authenticator.FixClientNonce("0a4f113b");
    const std::string field = authenticator.Authorization("GET", "/dir/index.html");
    // The challenge names no algorithm, which in Digest means MD5.
    EXPECT_NE(field.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << field;
    EXPECT_NE(field.find("nc=00000001"), std::string::npos);
    EXPECT_NE(field.find("opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""), std::string::npos);
    // The same nonce is used again, so the count has to rise; a server may refuse a repeated count
    // as a replay.
    EXPECT_NE(authenticator.Authorization("GET", "/dir/index.html").find("nc=00000002"), std::string::npos);
}

TEST(HttpAuth, ChoosesWhatItCanAnswer) {
    EXPECT_EQ(ChooseChallenge({"Basic realm=\"cam\""})->scheme, AuthChallenge::Scheme::kBasic);
    // auth-int as the sole offer is declined, while "auth,auth-int" in the test above was accepted
    // by way of auth.
    EXPECT_FALSE(ChooseChallenge({"Digest realm=\"x\", nonce=\"n\", qop=\"auth-int\""}));
    EXPECT_FALSE(ChooseChallenge({"Digest realm=\"x\", nonce=\"n\", algorithm=SHA-512-256"}));
    EXPECT_FALSE(ChooseChallenge({"Negotiate", "Bearer realm=\"x\""}));
    // The two challenges differ in their nonce, which tells the one that was picked: SHA-256 wins
    // although MD5 comes first.
    EXPECT_EQ(ChooseChallenge({"Digest realm=\"x\", nonce=\"n\", algorithm=MD5",
                               "Digest realm=\"x\", nonce=\"m\", algorithm=SHA-256"})->Param("nonce"), "m");
    // Without qop: the old form (RFC 2069).
    Authenticator old(*ChooseChallenge({"Digest realm=\"r\", nonce=\"n\""}), {"u", "p"});
    // The server offered no qop, so the answer must not contain one either.
    const std::string field = old.Authorization("GET", "/");
    EXPECT_EQ(field.find("qop="), std::string::npos);
    EXPECT_NE(field.find("username=\"u\""), std::string::npos);
    Authenticator basic(*ChooseChallenge({"Basic realm=\"cam\""}), {"Aladdin", "open sesame"});
    // Basic is the Base64 form of the name, a colon and the password.
    EXPECT_EQ(basic.Authorization("GET", "/"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
}

TEST(Url, ReadsDeviceAddresses) {
    // Name and password before the @ must not end up in the host, and the query stays with the
    // path because both go into the request line.
    const auto url = ParseUrl("rtsp://admin:pw@127.0.0.1:8554/live/ch0?x=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, "127.0.0.1");
    EXPECT_EQ(url->port, 8554);
    EXPECT_EQ(url->path, "/live/ch0?x=1");
    // The brackets belong to the notation of the URL, not to the address that is connected to.
    EXPECT_EQ(ParseUrl("http://[::1]/onvif")->host, "::1");
    // A request line needs a path, so a missing one becomes the root.
    EXPECT_EQ(ParseUrl("http://cam")->path, "/");
    EXPECT_EQ(ParseUrl("https://cam/x")->port, 443);
    // Among them are a port of 0, one past 65535, and a space in the path, which would split the
    // request line.
    for (const char* bad : {"ftp://x/", "http://", "http://h:0/", "http://h:70000/", "no scheme", "http://h/a b"})
        EXPECT_FALSE(ParseUrl(bad)) << bad;
}

namespace {

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// The smallest request the client tests need. Most of them care about the connection and the
// answer, not about what is posted.
HttpRequest Post(const std::string& body = "x") {
    HttpRequest request;
    request.path = "/onvif/device_service";
    request.contentType = "application/soap+xml";
    request.body = body;
    return request;
}

}  // namespace

// Three requests on one connection: index 0 comes without credentials and gets the 401, index 1
// repeats it with Digest, and index 2 is the second Send(), which answers the known challenge
// without being asked.
TEST(HttpClient, KeepsTheConnectionAliveAndAnswersDigest) {
    std::atomic<int> requests{0};
    std::string secondAuthorization;
    LoopbackServer server([&](NativeSocket s, int) {
        for (;;) {
            const std::string request = LoopbackServer::ReadRequest(s);
            // An empty request means that the client has closed, which ends the service of this
            // connection.
            if (request.empty()) return;
            const int index = requests++;
            if (request.find("Authorization: Digest") == std::string::npos) {
                LoopbackServer::SendText(s, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", "
                                            "qop=\"auth\", nonce=\"abc\"\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            // Holds the whole request, so the search for the password below covers more than the
            // one header.
            if (index == 2) secondAuthorization = request;
            LoopbackServer::SendText(s, kOk);
        }
    });
    HttpClient client("127.0.0.1", server.port(), {"admin", "secret"});
    HttpResult first = client.Send(Post(), Deadline::In(5000));
    EXPECT_EQ(first.status, 200) << first.error;
    HttpResult second = client.Send(Post(), Deadline::In(5000));
    EXPECT_EQ(second.status, 200) << second.error;
    EXPECT_EQ(second.body, "ok");
    EXPECT_EQ(requests.load(), 3);  // 401, 200, then the pre-emptive answer
    // The count went on from the first answer, so the client kept its authenticator between the
    // two calls.
    EXPECT_NE(secondAuthorization.find("nc=00000002"), std::string::npos);
    EXPECT_EQ(secondAuthorization.find("secret"), std::string::npos);
    client.Close();
    // The 401 did not cost a connection: its empty body has a stated length, so the client can go
    // on where it stands.
    EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClient, ReportsARefusedPasswordAsTheLast401) {
    LoopbackServer server([&](NativeSocket s, int) {
        // The refusal is repeated for as long as the client asks. The test therefore also fails to
        // end in time if the client keeps trying the same password.
        while (!LoopbackServer::ReadRequest(s).empty())
            LoopbackServer::SendText(s, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n"
                                        "Content-Length: 0\r\n\r\n");
    });
    HttpClient client("127.0.0.1", server.port(), {"admin", "wrong"});
    EXPECT_EQ(client.Send(Post(), Deadline::In(5000)).status, 401);
}

TEST(HttpClient, ReconnectsWhenTheServerClosedAKeptConnection) {
    // Serves one request per connection. The answer does not announce the close, so the client
    // takes the connection for a kept one.
    LoopbackServer server([&](NativeSocket s, int) {
        LoopbackServer::ReadRequest(s);
        LoopbackServer::SendText(s, kOk);  // then closes, saying nothing
    });
    HttpClient client("127.0.0.1", server.port(), {});
    EXPECT_EQ(client.Send(Post(), Deadline::In(5000)).status, 200);
    // The client finds its kept connection dead and has to open another by itself; the caller must
    // not see an error.
    const HttpResult again = client.Send(Post(), Deadline::In(5000));
    EXPECT_EQ(again.status, 200) << again.error;
    EXPECT_EQ(server.connections(), 2);
}

// Broken servers: each ends with a clear error, within the deadline.
TEST(HttpClient, BrokenServersEndWithinTheDeadline) {
    // A way to misbehave and the kind of failure the client must report for it.
    struct Broken {
        const char* name;
        std::function<void(NativeSocket)> serve;
        IoStatus expected;
    };
    // Tells the servers that send in a loop that the client has its result, so they do not go on
    // for their full hundred rounds.
    std::atomic<bool> finished{false};
    // Waits for a text that does not come, which holds the connection open until the client closes
    // it.
    auto waitForClose = [](NativeSocket s) { LoopbackServer::ReadUntil(s, "never"); };
    const Broken cases[] = {
        {"head that never ends",
         [&](NativeSocket s) {
             LoopbackServer::ReadRequest(s);
             LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nX-Slow: 1\r\n");
             waitForClose(s);
         },
         IoStatus::kTimedOut},
        {"one byte a second",
         [&](NativeSocket s) {
             LoopbackServer::ReadRequest(s);
             LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
             // A byte a second would keep a timeout that starts anew with each read from ever
             // running out. The deadline has to cover the whole request: 100 bytes would take 100
             // s, and 1.5 s are allowed.
             for (int i = 0; i < 100 && !finished; ++i) {
                 if (!LoopbackServer::SendText(s, "a")) return;
                 std::this_thread::sleep_for(std::chrono::seconds(1));
             }
         },
         IoStatus::kTimedOut},
        {"100 MB body",
         [&](NativeSocket s) {
             LoopbackServer::ReadRequest(s);
             LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
             // The size line is hexadecimal: 100000 is 1,048,576 bytes, so the rounds add up to
             // 100 MiB. No total is announced, and the client must count what it receives and fail
             // on its limit, not on the deadline.
             const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
             for (int i = 0; i < 100 && !finished; ++i)
                 if (!LoopbackServer::SendText(s, chunk)) return;
         },
         IoStatus::kFailed},
        {"wrong Content-Length",
         [&](NativeSocket s) {
             LoopbackServer::ReadRequest(s);
             // Five of fifty bytes, then the handler returns and the connection ends in the middle
             // of the body.
             LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort");
         },
         IoStatus::kClosed},
    };
    for (const Broken& c : cases) {
        // The flag is shared by the cases and still set from the one before.
        finished = false;
        LoopbackServer server([&](NativeSocket s, int index) {
            // Just the first connection gets the broken answer. A further one is closed without a
            // reply, so a client that tries again cannot succeed by it.
            if (index == 0) c.serve(s);
        });
        HttpClient client("127.0.0.1", server.port(), {});
        const auto start = std::chrono::steady_clock::now();
        const HttpResult result = client.Send(Post(), Deadline::In(1500));
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Set before the server is destroyed at the end of the round, so that its sending loops
        // can finish.
        finished = true;
        client.Close();
        EXPECT_EQ(result.io, c.expected) << c.name << ": " << result.error;
        EXPECT_FALSE(result.error.empty()) << c.name;
        // What had arrived of the body is not handed on, so a caller cannot take a part for the
        // whole.
        EXPECT_TRUE(result.body.empty()) << c.name;
        // The deadline of 1500 ms and 2000 ms of leeway.
        EXPECT_LT(elapsed, std::chrono::milliseconds(1500 + 2000)) << c.name;
    }
}

TEST(HttpClient, AnInterruptEndsAWaitAtOnce) {
    std::atomic<bool> done{false};
    LoopbackServer server([&](NativeSocket s, int) {
        LoopbackServer::ReadRequest(s);
        LoopbackServer::ReadUntil(s, "never");
    });
    // Declared before the client, which is given its address, and so destroyed after it.
    Interrupt interrupt;
    HttpClient client("127.0.0.1", server.port(), {}, &interrupt);
    // Fires once the server has a connection, so the interrupt meets a client that is at work and
    // not one that has yet to start.
    std::thread stopper([&] {
        // Ends the thread as well when Send() returns without a connection having been made; the
        // join below would hang otherwise.
        while (!done) {
            if (server.connections() > 0) {
                interrupt.Fire();
                return;
            }
            std::this_thread::yield();
        }
    });
    // The server never answers, so without the interrupt this would end after a minute with a
    // timeout and not with the expected result.
    const HttpResult result = client.Send(Post(), Deadline::In(60000));
    done = true;
    stopper.join();
    client.Close();
    EXPECT_EQ(result.io, IoStatus::kInterrupted);
}

TEST(HttpClient, AClosedPortFailsWithoutWaiting) {
    // The port of a server that is gone when its block ends: it was valid a moment ago, and now
    // nobody listens there.
    uint16_t port;
    { LoopbackServer server([](NativeSocket, int) {}); port = server.port(); }
    HttpClient client("127.0.0.1", port, {});
    const HttpResult result = client.Send(Post(), Deadline::In(10000));
    // Failed and not timed out: the refusal itself has to end the attempt. Status 0 then says that
    // no response was read.
    EXPECT_EQ(result.io, IoStatus::kFailed);
    EXPECT_EQ(result.status, 0);
}
