// A scripted replay server for protocol tests: one recording of the
// fixture's pictures (looped) from a wall-clock start, played for PLAY's
// `Range: clock=` from the I frame at or before its start to its end, every
// packet carrying the ONVIF replay extension (the picture's NTP time; the E
// flag on the last packet of the range unless switched off), paced or as fast
// as the connection takes it. It answers PAUSE, PLAY without a range
// (resume), refuses Scale or a range outside the recording on request, and
// records every request.
#pragma once

#include "LoopbackServer.h"
#include "RtpPacketizer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standardtest {

constexpr int64_t kRecordingStartUtcMs = 1736496000000;  // 2025-01-10 08:00:00 UTC
constexpr int64_t kPictureMs = 40;

// The RTP packet with the replay extension added after its fixed header.
inline Packet WithReplayExtension(const Packet& packet, int64_t utcMs, uint8_t flags, uint8_t cseq) {
    const uint64_t seconds = static_cast<uint64_t>(utcMs / 1000 + 2208988800LL);
    const uint64_t fraction = (static_cast<uint64_t>(utcMs % 1000) << 32) / 1000;
    Packet out(packet.begin(), packet.begin() + 12);
    out[0] |= 0x10;
    const uint8_t extension[16] = {0xAB, 0xAC, 0, 3,
                                   static_cast<uint8_t>(seconds >> 24), static_cast<uint8_t>(seconds >> 16),
                                   static_cast<uint8_t>(seconds >> 8), static_cast<uint8_t>(seconds),
                                   static_cast<uint8_t>(fraction >> 24), static_cast<uint8_t>(fraction >> 16),
                                   static_cast<uint8_t>(fraction >> 8), static_cast<uint8_t>(fraction),
                                   flags, cseq, 0, 0};
    out.insert(out.end(), extension, extension + 16);
    out.insert(out.end(), packet.begin() + 12, packet.end());
    return out;
}

inline std::string Interleave(uint8_t channel, const Packet& packet) {
    std::string frame = {'$', static_cast<char>(channel), static_cast<char>(packet.size() >> 8),
                         static_cast<char>(packet.size() & 0xFF)};
    return frame + std::string(packet.begin(), packet.end());
}

// "20250110T080001.000Z" → milliseconds since 1970 (UTC).
inline int64_t ParseClock(const std::string& text) {
    if (text.size() < 16) return -1;
    const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(4, 2)),
              day = std::stoi(text.substr(6, 2));
    const int hour = std::stoi(text.substr(9, 2)), minute = std::stoi(text.substr(11, 2)),
              second = std::stoi(text.substr(13, 2));
    const int ms = text.size() > 16 && text[15] == '.' ? std::stoi(text.substr(16, 3)) : 0;
    // Days from civil (proleptic Gregorian).
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = static_cast<unsigned>((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
    return ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000 + ms;
}

inline std::string FieldOf(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    const size_t from = at + 4 + name.size();
    return request.substr(from, request.find("\r\n", from) - from);
}

class ReplayCamera {
public:
    struct Options {
        int64_t lengthMs = 2000;  // of the recording
        int frameMs = 0;          // pace: 0 as fast as it goes
        bool endFlag = true;      // E on the last packet of a range
        bool refuseScale = false; // 551 to a PLAY with Scale
        bool closeAtEnd = false;  // closes the connection after a range's last packet
        // How packets carry the replay extension: as they should, or as broken peers do.
        enum class Extension { kReplay, kNone, kPastEnd, kUnknownTime, kEndOnEveryPacket } extension = Extension::kReplay;
        std::vector<std::string> tokens = {"rec"};  // the recordings served (/replay/<token>), one after another in time
    };

    explicit ReplayCamera(Options options)
        : m_options(std::move(options)),
          m_pictures(FixturePictures(ReadFile(std::string(NETSDK_FIXTURE_DIR) + "/h264_704x576_25fps.h264"))),
          m_server([this](NativeSocket s, int) { Serve(s); }) {}

    uint16_t port() const { return m_server.port(); }
    std::string Uri(const std::string& token) const {
        return "rtsp://127.0.0.1:" + std::to_string(port()) + "/replay/" + token;
    }
    const std::vector<std::vector<Nal>>& pictures() const { return m_pictures; }
    // The recording's picture k (looping the fixture).
    const std::vector<Nal>& Picture(int64_t k) const { return m_pictures[static_cast<size_t>(k) % m_pictures.size()]; }

    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests;
    }
    std::vector<std::string> Requests(const std::string& method) {
        std::vector<std::string> found;
        for (const auto& request : Requests())
            if (request.compare(0, method.size() + 1, method + " ") == 0) found.push_back(request);
        return found;
    }
    // Stops answering and sending (the connection stays open).
    void Stall() { m_stalled = true; }

private:
    bool IsIdr(int64_t k) const {
        for (const Nal& nal : Picture(k))
            if ((nal[0] & 0x1F) == 5) return true;
        return false;
    }

    Packet Broken(Packet packet) const {
        using Extension = Options::Extension;
        switch (m_options.extension) {
        case Extension::kReplay: break;
        case Extension::kNone:
            packet[0] &= static_cast<uint8_t>(~0x10);
            packet.erase(packet.begin() + 12, packet.begin() + 28);
            break;
        case Extension::kPastEnd: packet[15] = 0xFF; break;  // 255 words: past the packet's end
        case Extension::kUnknownTime: std::fill(packet.begin() + 16, packet.begin() + 24, 0xFF); break;
        case Extension::kEndOnEveryPacket: packet[24] |= 0x40; break;
        }
        return packet;
    }

    void Serve(NativeSocket s) {
        RtpPacketizer packetizer;
        bool playing = false;
        int64_t next = 0;  // the next picture
        int64_t end = 0;   // the range's end, UTC ms
        uint8_t cseq = 0;
        bool jumped = false;  // D on the next packet: a range started
        auto due = std::chrono::steady_clock::now();
        for (;;) {
            pollfd fd{s, POLLIN, 0};
            const int wait = playing && !m_stalled ? std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                        due - std::chrono::steady_clock::now()).count())
                                                   : 20;
            const int ready = standard::PollSockets(&fd, 1, wait);
            if (ready < 0) return;
            if (ready > 0 && m_stalled) {
                char byte;
                if (::recv(s, &byte, 1, 0) <= 0) return;  // read and dropped: it answers nothing
                continue;
            }
            if (ready > 0) {
                const std::string request = LoopbackServer::ReadRequest(s);
                if (request.empty()) return;
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_requests.push_back(request);
                }
                const std::string method = request.substr(0, request.find(' '));
                std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + FieldOf(request, "CSeq") + "\r\n";
                if (method == "OPTIONS") {
                    reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER\r\n\r\n";
                } else if (method == "DESCRIBE") {
                    static const std::string sdp =
                        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=replay\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                        "a=rtpmap:96 H264/90000\r\na=control:track0\r\n";
                    reply += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
                             "\r\n\r\n" + sdp;
                } else if (method == "SETUP") {
                    reply += "Session: r1;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";
                } else if (method == "PLAY") {
                    const std::string range = FieldOf(request, "Range");
                    const std::string scale = FieldOf(request, "Scale");
                    const int64_t recordingEnd = kRecordingStartUtcMs + m_options.lengthMs *
                                                                            static_cast<int64_t>(m_options.tokens.size());
                    int64_t from = -1;
                    if (range.compare(0, 6, "clock=") == 0) {
                        const size_t dash = range.find('-');
                        from = ParseClock(range.substr(6, dash - 6));
                        const std::string to = dash == std::string::npos ? "" : range.substr(dash + 1);
                        end = to.empty() ? recordingEnd : ParseClock(to);
                    }
                    if (m_options.refuseScale && !scale.empty()) {
                        reply = "RTSP/1.0 551 Option not supported\r\nCSeq: " + FieldOf(request, "CSeq") + "\r\n\r\n";
                    } else if (from >= 0 && (from < kRecordingStartUtcMs || from >= recordingEnd)) {
                        reply = "RTSP/1.0 457 Invalid Range\r\nCSeq: " + FieldOf(request, "CSeq") + "\r\n\r\n";
                    } else {
                        if (from >= 0) {
                            next = (from - kRecordingStartUtcMs) / kPictureMs;
                            while (next > 0 && !IsIdr(next)) --next;
                        }
                        cseq = static_cast<uint8_t>(std::stoi(FieldOf(request, "CSeq")));
                        jumped = from >= 0;
                        playing = kRecordingStartUtcMs + next * kPictureMs < end;
                        due = std::chrono::steady_clock::now();
                        reply += "Session: r1\r\n\r\n";
                    }
                } else if (method == "PAUSE") {
                    playing = false;
                    reply += "Session: r1\r\n\r\n";
                } else {
                    reply += "\r\n";
                }
                if (!LoopbackServer::SendText(s, reply) || method == "TEARDOWN") return;
                continue;
            }
            if (!playing || m_stalled || std::chrono::steady_clock::now() < due) continue;
            const int64_t utcMs = kRecordingStartUtcMs + next * kPictureMs;
            const bool last = utcMs + kPictureMs >= end;
            auto packets = packetizer.Pack(Picture(next), static_cast<uint32_t>(next * 3600), Packing::kFuA);
            std::string wire;
            for (size_t i = 0; i < packets.size(); ++i) {
                const uint8_t flags = static_cast<uint8_t>((i == 0 && IsIdr(next) ? 0x80 : 0) |
                                                           (last && i + 1 == packets.size() && m_options.endFlag ? 0x40 : 0) |
                                                           (i == 0 && jumped ? 0x20 : 0));
                if (i == 0) jumped = false;
                wire += Interleave(0, Broken(WithReplayExtension(packets[i], utcMs, flags, cseq)));
            }
            if (!LoopbackServer::SendText(s, wire)) return;
            ++next;
            if (last && m_options.closeAtEnd) return;
            if (last) playing = false;
            due += std::chrono::milliseconds(m_options.frameMs);
        }
    }

    const Options m_options;
    const std::vector<std::vector<Nal>> m_pictures;
    std::mutex m_lock;  // the server's thread records, the test reads
    std::vector<std::string> m_requests;
    std::atomic<bool> m_stalled{false};
    LoopbackServer m_server;  // last: its thread uses the members above
};

}  // namespace standardtest
