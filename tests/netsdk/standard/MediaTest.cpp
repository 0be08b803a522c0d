// RTP headers, H.264 depacketising, G.711 and the stream format frames made
// from the fixture, read back by our stream parser module.
#include "G711.h"
#include "H264Depacketizer.h"
#include "RtpPacket.h"
#include "RtpPacketizer.h"
#include "StreamAssembler.h"
#include "netsdk/ParsedStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace standard;
using namespace standardtest;

namespace {

// Packs H.264 pictures from the fixture into RTP, feeds them packet by packet to the depacketizer,
// and compares what reaches a recording sink with the pictures that went in. Units collects access
// units as NAL lists with their timestamps, Frames gathers stream format bytes, and Feed joins the
// packet parser, the depacketizer and a sink. The depacketizer keeps state between packets, so
// each packing and each fault gets a fresh one. The other tests check the RTP header parser on a
// hand-built packet and the mu-law to A-law conversion over its 256 codes.
struct Units : AccessUnitSink {
    std::vector<std::vector<Nal>> pictures;
    std::vector<uint32_t> times;
    void OnAccessUnit(const uint8_t* unit, size_t length, uint32_t rtpTimestamp) override {
        pictures.push_back(NalsOf(unit, length));
        times.push_back(rtpTimestamp);
    }
};

// Joins the frames into one run of bytes without noting where each ends, so the stream parser has
// to find the boundaries again.
struct Frames : FrameSink {
    std::vector<uint8_t> bytes;
    void OnFrame(const uint8_t* frame, size_t length) override { bytes.insert(bytes.end(), frame, frame + length); }
};

std::vector<uint8_t> Fixture() { return ReadFile(std::string(NETSDK_FIXTURE_DIR) + "/h264_704x576_25fps.h264"); }

void Feed(H264Depacketizer& depacketizer, const std::vector<Packet>& packets, AccessUnitSink& sink) {
    for (const Packet& bytes : packets) {
        const auto packet = ParseRtpPacket(bytes.data(), bytes.size());
        // A failed ASSERT leaves only this function: the remaining packets are not fed, but the
        // calling test goes on.
        ASSERT_TRUE(packet);
        depacketizer.Push(*packet, sink);
    }
}

}  // namespace

TEST(RtpPacket, FindsThePayloadPastCsrcExtensionAndPadding) {
    const std::vector<uint8_t> packet = {0xB1, 0xE0, 0x01, 0x02, 0, 0, 0, 9, 1, 2, 3, 4,  // P, X, 1 CSRC, M, PT 96
                                         9, 9, 9, 9,                                      // CSRC
                                         0xBE, 0xDE, 0, 1, 7, 7, 7, 7,                    // one extension word
                                         0xAA, 0xBB, 0, 2};                               // payload, 2 padding
    const auto parsed = ParseRtpPacket(packet.data(), packet.size());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->marker);
    EXPECT_EQ(parsed->payloadType, 96);
    EXPECT_EQ(parsed->sequence, 0x0102);
    EXPECT_EQ(parsed->timestamp, 9u);
    // Of the 28 bytes, 12 are fixed header, 4 CSRC and 8 extension. That leaves 4, and the last
    // byte, 2, counts two of them (itself included) as padding.
    ASSERT_EQ(parsed->payloadLength, 2u);
    EXPECT_EQ(parsed->payload[0], 0xAA);
    // The cuts keep 0 to 23 bytes, so each ends before the payload at byte 24, inside the fixed
    // header, the CSRC or the extension.
    for (size_t cut = 0; cut < packet.size() - 4; ++cut) {
        std::vector<uint8_t> shorter(packet.begin(), packet.begin() + static_cast<long>(cut));
        if (cut > 0) shorter.back() = 2;  // a padding count past what is left
        EXPECT_FALSE(ParseRtpPacket(shorter.data(), shorter.size())) << cut;
    }
    // The top two bits of 0x40 are 01, version 1. The length is a full fixed header, so only the
    // version can be the reason to refuse it.
    const uint8_t version1[12] = {0x40};
    EXPECT_FALSE(ParseRtpPacket(version1, sizeof version1));
}

TEST(H264Depacketizer, GivesBackTheFixturesPicturesWhateverThePacking) {
    const auto pictures = FixturePictures(Fixture());
    ASSERT_EQ(pictures.size(), 125u);
    for (Packing packing : {Packing::kSingle, Packing::kStapA, Packing::kFuA}) {
        RtpPacketizer packetizer(96, 300);
        H264Depacketizer depacketizer;
        Units units;
        // RTP video runs at 90 kHz, so one picture at 25 per second lasts 90000 / 25 = 3600 ticks.
        for (size_t i = 0; i < pictures.size(); ++i)
            Feed(depacketizer, packetizer.Pack(pictures[i], static_cast<uint32_t>(i * 3600), packing), units);
        // Flush is not called before this, so the last picture too has to come out on its own
        // packets alone.
        EXPECT_EQ(units.pictures, pictures) << static_cast<int>(packing);
        EXPECT_EQ(depacketizer.DroppedUnits(), 0u);
    }
}

TEST(H264Depacketizer, DropsAPictureWithAFaultAndKeepsTheOthers) {
    const auto pictures = FixturePictures(Fixture());
    struct Fault {
        const char* name;
        void (*apply)(std::vector<Packet>&);
    };
    const Fault faults[] = {
        {"fragments out of order", [](std::vector<Packet>& p) { std::swap(p[1], p[2]); }},
        {"a fragment lost", [](std::vector<Packet>& p) { p.erase(p.begin() + 1); }},
        {"start fragment lost", [](std::vector<Packet>& p) { p.erase(p.begin()); }},
        {"end fragment lost", [](std::vector<Packet>& p) { p.pop_back(); }},
        {"empty payload", [](std::vector<Packet>& p) { p[1].resize(12); }},
        {"STAP-A size past the end",
         [](std::vector<Packet>& p) {
             // Keeps the 12-byte RTP header and makes the payload a STAP-A (NAL type 24) whose
             // unit size 0x1000, 4096 bytes, is followed by a single byte.
             p[0].resize(12);
             p[0].insert(p[0].end(), {24, 0x10, 0, 0x41});
         }},
    };
    for (const Fault& fault : faults) {
        RtpPacketizer packetizer(96, 60);
        H264Depacketizer depacketizer;
        Units units;
        // Only the middle of three pictures is damaged, so the outer two show whether a fault
        // spills over to the picture before or after it.
        for (size_t i = 0; i < 3; ++i) {
            auto packets = packetizer.Pack(pictures[i], static_cast<uint32_t>(i * 3600), Packing::kFuA);
            if (i == 1) {
                // The swap reaches p[2], so the damaged picture has to span at least three
                // packets.
                ASSERT_GE(packets.size(), 3u);
                fault.apply(packets);
            }
            Feed(depacketizer, packets, units);
        }
        // Comes before the counts, so that a picture the depacketizer may still hold is settled
        // too.
        depacketizer.Flush(units);
        ASSERT_EQ(units.pictures.size(), 2u) << fault.name;
        EXPECT_EQ(units.pictures[0], pictures[0]) << fault.name;
        EXPECT_EQ(units.pictures[1], pictures[2]) << fault.name;
        EXPECT_EQ(depacketizer.DroppedUnits(), 1u) << fault.name;
    }
}

TEST(G711, MuLawBecomesTheNearbyALawCode) {
    EXPECT_EQ(MuLawToALaw(0xFF), 0xD5);  // +0
    EXPECT_EQ(MuLawToALaw(0x7F), 0x55);  // -0
    for (int code = 0; code < 256; ++code) {
        const int mu = DecodeMuLaw(static_cast<uint8_t>(code));
        const int a = DecodeALaw(MuLawToALaw(static_cast<uint8_t>(code)));
        // Mu-law sets bit 7 for positive values. A-law has no zero level, so even the two mu-law
        // zeros decode to a small value with a sign, and a < 0 can test it.
        EXPECT_EQ((code & 0x80) == 0, a < 0) << code;  // the sign bit, -0 included
        // Within one A-law step at that magnitude (16 below 512, else 1/16 of it).
        const int step = std::max(32, std::abs(mu) / 16);
        EXPECT_LE(std::abs(mu - a), step) << code << ": " << mu << " vs " << a;
    }
    const uint8_t in[3] = {0xFF, 0x7F, 0x00};
    uint8_t out[3];
    ConvertMuLawToALaw(in, 3, out);
    EXPECT_EQ(out[0], MuLawToALaw(0xFF));
    EXPECT_EQ(out[2], MuLawToALaw(0x00));
}

TEST(StreamAssembler, MakesStreamFormatFramesOurParserReads) {
    const auto pictures = FixturePictures(Fixture());
    Frames frames;
    // The parameter sets from the description; the stream's IDR pictures
    // below carry none, as with cameras that send them out of band.
    std::vector<std::vector<uint8_t>> sprop = {pictures[0][0], pictures[0][1]};
    StreamAssembler assembler(frames, 90000, sprop, 0);
    RtpPacketizer packetizer;
    H264Depacketizer depacketizer;
    // A P picture before the first IDR picture is left out.
    Feed(depacketizer, packetizer.Pack(pictures[1], 0, Packing::kFuA), assembler);
    // Timestamps start at 3600, as 0 was used by the P picture that is left out.
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::vector<Nal> nals = pictures[i];
        // NAL type 7 is an SPS. Such a picture opens with its SPS and PPS, and both are taken out
        // here so that the assembler has to supply them from sprop.
        if ((nals[0][0] & 0x1F) == 7) nals.erase(nals.begin(), nals.begin() + 2);
        Feed(depacketizer, packetizer.Pack(nals, static_cast<uint32_t>(3600 * (i + 1)), Packing::kFuA), assembler);
        const uint8_t audio[160] = {0xFF};
        assembler.OnAudio(audio, sizeof audio, true, 8000);
    }
    const auto parsed = netsdktest::ParseStream(frames.bytes);
    std::vector<std::vector<Nal>> video;
    size_t audioFrames = 0;
    for (const auto& frame : parsed) {
        if (frame.kind == STREAM_TYPE_AUDIO) {
            ++audioFrames;
            EXPECT_EQ(frame.payload.size(), 160u);
            EXPECT_EQ(frame.payload[0], MuLawToALaw(0xFF));
            continue;
        }
        video.push_back(NalsOf(frame.payload.data(), frame.payload.size()));
        if (frame.type == 0) {
            EXPECT_EQ(frame.width, 704);
            EXPECT_EQ(frame.height, 576);
            EXPECT_EQ(frame.frameRate, 25);
            // Time counts from the first picture kept: 3600 ticks are 40 ms, so picture 25 is at
            // 1000. The picture at hand is already in video, hence the minus one.
            EXPECT_EQ(frame.timeStamp, (video.size() - 1) * 40u);
        }
    }
    EXPECT_EQ(video, pictures);  // parameter sets put back before each IDR picture
    EXPECT_EQ(audioFrames, pictures.size());
}
