// RTSP framing, session descriptions and the client against a scripted server.
#include "LoopbackServer.h"
#include "RtspClient.h"
#include "RtspStreamReader.h"
#include "Sdp.h"

#include <gtest/gtest.h>

#include <map>

using namespace standard;
using standardtest::LoopbackServer;

namespace {

// Checks the RTSP layer from the bottom up: the stream reader that splits a connection's bytes
// into responses and interleaved frames, the SDP parser, and a whole client session over loopback.
// Interleaved builds the binary frames for both the reader's wire text and the scripted server,
// and kSdp is parsed directly as well as served to DESCRIBE. Collected copies each frame it is
// handed, so the frames can be compared after the reader's buffer has moved on. A frame's length
// field has 16 bits, so data must stay under 65536 bytes; 300 bytes are written as 0x01 0x2C.
std::string Interleaved(uint8_t channel, const std::string& data) {
    std::string frame = {'$', static_cast<char>(channel), static_cast<char>(data.size() >> 8),
                         static_cast<char>(data.size() & 0xFF)};
    return frame + data;
}

struct Collected : InterleavedSink {
    std::vector<std::pair<int, std::string>> frames;
    void OnInterleaved(uint8_t channel, const uint8_t* data, size_t length) override {
        frames.emplace_back(channel, std::string(reinterpret_cast<const char*>(data), length));
    }
};

// The video track has a relative control and its own rtpmap; the audio track has an absolute
// control and no rtpmap, so both ways of finding the URL and the codec are covered.
const char kSdp[] =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=live\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;profile-level-id=42e01e;sprop-parameter-sets=Z0LgHtoCgPRA,aM48gA==\r\n"
    "a=control:stream=0\r\na=framerate:25.000\r\n"
    "m=audio 0 RTP/AVP 0\r\na=control:rtsp://127.0.0.1/live/audio\r\n";

}  // namespace

TEST(RtspStreamReader, SeparatesResponsesFramesAndNoise) {
    // Besides the frames and the response, the wire holds five stray bytes and a request sent by
    // the server, which has a body of its own; neither may come out as an item.
    const std::string wire = Interleaved(0, "abc") + "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\r\nbody" +
                             "noise" + Interleaved(1, std::string(300, 'x')) +
                             "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 2\r\n\r\nhi" +
                             Interleaved(7, "");
    // The same bytes arrive singly, in fives and all at once, so that every header, length field
    // and body is also split across feeds; the items must not depend on it.
    for (size_t step : {size_t{1}, size_t{5}, wire.size()}) {
        RtspStreamReader reader;
        std::vector<std::string> items;
        size_t at = 0;
        for (;;) {
            // Next is drained before more is fed, since one feed may complete several items. The
            // accessors are read straight away, while they still describe the item just returned.
            const auto item = reader.Next();
            if (item == RtspStreamReader::Item::kNeedMore) {
                if (at >= wire.size()) break;
                const size_t take = std::min(step, wire.size() - at);
                // Feed may take fewer bytes than it is offered, so the position moves by what it
                // returns.
                at += reader.Feed(reinterpret_cast<const uint8_t*>(wire.data()) + at, take);
                continue;
            }
            ASSERT_NE(item, RtspStreamReader::Item::kFailed) << reader.error();
            if (item == RtspStreamReader::Item::kResponse)
                items.push_back("response " + *reader.head().Field("CSeq") + " " + reader.body());
            else
                items.push_back("frame " + std::to_string(reader.channel()) + " " + std::to_string(reader.length()));
        }
        EXPECT_EQ(items, (std::vector<std::string>{"frame 0 3", "response 2 body", "frame 1 300", "frame 7 0"}))
            << step;
        // Only "noise" counts as skipped: the server's GET_PARAMETER is recognised and consumed
        // whole, otherwise its bytes would add to the 5.
        EXPECT_EQ(reader.SkippedBytes(), 5u);
    }
}

TEST(RtspStreamReader, FailsOnResponsesPastItsLimits) {
    // One body is declared too large, one header never ends and one status code isn't a number.
    // The first must fail on the declared length alone, as no body follows.
    for (const std::string& wire : {std::string("RTSP/1.0 200 OK\r\nContent-Length: 9999999\r\n\r\n"),
                                    "RTSP/1.0 200 OK\r\nX: " + std::string(20000, 'x'),
                                    std::string("RTSP/1.0 2x0 OK\r\n\r\n")}) {
        RtspStreamReader reader;
        size_t at = 0;
        RtspStreamReader::Item item;
        // Next runs before the position is checked, so the last item judged has seen the whole
        // wire.
        while ((item = reader.Next()) == RtspStreamReader::Item::kNeedMore && at < wire.size())
            at += reader.Feed(reinterpret_cast<const uint8_t*>(wire.data()) + at, wire.size() - at);
        EXPECT_EQ(item, RtspStreamReader::Item::kFailed) << wire.substr(0, 40);
    }
}

TEST(Sdp, ReadsTracksControlsAndParameterSets) {
    const auto sdp = ParseSdp(kSdp);
    ASSERT_TRUE(sdp);
    ASSERT_EQ(sdp->media.size(), 2u);
    const SdpMedia& video = sdp->media[0];
    EXPECT_EQ(video.encoding, "H264");
    EXPECT_EQ(video.clockRate, 90000u);
    EXPECT_EQ(video.frameRate, 25u);
    ASSERT_EQ(video.parameterSets.size(), 2u);
    // The low five bits of the first byte are the NAL type; 7 is a sequence parameter set.
    EXPECT_EQ(video.parameterSets[0][0] & 0x1F, 7);
    EXPECT_EQ(video.parameterSets[1], (std::vector<uint8_t>{0x68, 0xCE, 0x3C, 0x80}));
    const SdpMedia& audio = sdp->media[1];
    EXPECT_EQ(audio.encoding, "PCMU");  // static payload type without rtpmap
    EXPECT_EQ(audio.clockRate, 8000u);
    // A relative control is joined to the base with exactly one slash, whether or not the base
    // ends in one; an absolute one replaces the base, and "*" means the base itself.
    EXPECT_EQ(ResolveControl("rtsp://h/live/", video.control), "rtsp://h/live/stream=0");
    EXPECT_EQ(ResolveControl("rtsp://h/live", video.control), "rtsp://h/live/stream=0");
    EXPECT_EQ(ResolveControl("rtsp://h/live", audio.control), "rtsp://127.0.0.1/live/audio");
    EXPECT_EQ(ResolveControl("rtsp://h/live", "*"), "rtsp://h/live");
    // Refused for lacking the v= line, and the next for an m= line without protocol and format.
    EXPECT_FALSE(ParseSdp("m=video 0 RTP/AVP 96\r\n"));
    EXPECT_FALSE(ParseSdp("v=0\r\nm=video 0\r\n"));
    // A character outside the alphabet fails the decoding, while missing padding is accepted.
    EXPECT_FALSE(DecodeBase64("a$=="));
    EXPECT_EQ(*DecodeBase64("aGk"), (std::vector<uint8_t>{'h', 'i'}));
}

TEST(RtspClient, RunsASessionWithDigestAndInterleavedData) {
    std::map<std::string, std::string> requests;
    // The handler stores a request before it replies, so its entry is there once the client's call
    // has returned. A repeat overwrites the entry, which leaves the authorised form in the map.
    LoopbackServer server([&](NativeSocket s, int) {
        for (;;) {
            const std::string request = LoopbackServer::ReadRequest(s);
            if (request.empty()) return;
            const std::string method = request.substr(0, request.find(' '));
            const size_t cseqAt = request.find("CSeq: ");
            // The value starts 6 characters on, past "CSeq: ", and is echoed so that the client
            // can match the reply to its request.
            const std::string cseq = request.substr(cseqAt + 6, request.find("\r\n", cseqAt) - cseqAt - 6);
            requests[method] = request;
            // Any request without digest credentials is challenged, so the calls below return kOk
            // only if the client answers the challenge by itself.
            if (request.find("Authorization: Digest") == std::string::npos) {
                LoopbackServer::SendText(s, "RTSP/1.0 401 Unauthorized\r\nCSeq: " + cseq +
                                                "\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n\r\n");
                continue;
            }
            std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n";
            if (method == "DESCRIBE")
                reply += "Content-Base: rtsp://127.0.0.1/live/\r\nContent-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp;
            else if (method == "SETUP")
                reply += "Session: 12345678;timeout=20\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
            else if (method == "PLAY")
                reply = Interleaved(0, "early") + reply + "\r\n" + Interleaved(0, "rtp") + Interleaved(1, "rtcp");
            else
                reply += "\r\n";
            LoopbackServer::SendText(s, reply);
            if (method == "TEARDOWN") return;
        }
    });
    RtspClient client("127.0.0.1", server.port(), {"admin", "pw"}, nullptr);
    ASSERT_EQ(client.Connect(Deadline::In(5000)), IoStatus::kOk);
    RtspResponse response;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live";
    ASSERT_EQ(client.Request("DESCRIBE", url, {{"Accept", "application/sdp"}}, response, Deadline::In(5000), nullptr),
              IoStatus::kOk);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(ParseSdp(response.body));
    ASSERT_EQ(client.Request("SETUP", url + "/stream=0", {{"Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"}},
                             response, Deadline::In(5000), nullptr),
              IoStatus::kOk);
    // The identifier is cut at the semicolon, and the timeout after it is read as a number.
    EXPECT_EQ(client.session(), "12345678");
    EXPECT_EQ(client.sessionTimeoutSeconds(), 20);
    Collected collected;
    // The sink is passed along because "early" arrives while the client still waits for the
    // response. The later frames may come in during this call or need the Pump calls below.
    ASSERT_EQ(client.Request("PLAY", url, {{"Range", "npt=0.000-"}}, response, Deadline::In(5000), &collected),
              IoStatus::kOk);
    while (collected.frames.size() < 3) ASSERT_EQ(client.Pump(collected, Deadline::In(5000)), IoStatus::kOk);
    EXPECT_EQ(collected.frames, (std::vector<std::pair<int, std::string>>{{0, "early"}, {0, "rtp"}, {1, "rtcp"}}));
    ASSERT_EQ(client.Request("TEARDOWN", url, {}, response, Deadline::In(5000), nullptr), IoStatus::kOk);
    // The client has to add the session header by itself; no call here passes one.
    EXPECT_NE(requests["PLAY"].find("Session: 12345678"), std::string::npos);
    EXPECT_NE(requests["TEARDOWN"].find("Session: 12345678"), std::string::npos);
    EXPECT_EQ(requests["PLAY"].find("pw"), std::string::npos);
}
