// Writes the seed corpora of the fuzzers: fuzz_seed_writer <corpus directory>
// fills <corpus directory>/<fuzzer>/ with a few small inputs each, streams
// made with streamformat and laid out as each fuzzer reads its input.
#include "ChunkPlan.h"
#include "FuzzInput.h"

#include <StreamFormat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fuzzinput::ByteWriter;
using fuzzinput::ChunkPlan;

namespace {

// A payload that looks like H.264 in Annex B form, with a start code of our
// stream format planted inside so that payloads are not taken for frames.
std::vector<uint8_t> Payload(size_t length, uint8_t fill) {
    std::vector<uint8_t> payload(length, fill);
    static const uint8_t kNal[] = {0x00, 0x00, 0x00, 0x01, 0x65};
    // The bound on length lets tiny payloads take a prefix: one byte gives a single zero, and zero
    // bytes gives an empty payload.
    for (size_t i = 0; i < sizeof kNal && i < length; ++i) payload[i] = kNal[i];
    static const uint8_t kPlanted[] = {0xB4, 0x7E, 0x2D, 0x50, 0x10, 0x00, 0x00, 0x00};
    // The planted bytes fill offsets 16 to 23, so a shorter payload goes without them rather than
    // being written past its end.
    if (length >= 32)
        for (size_t i = 0; i < sizeof kPlanted; ++i) payload[16 + i] = kPlanted[i];
    return payload;
}

// A stream of every frame kind, with garbage between some frames.
class StreamSketch {
public:
    // Each call appends to bytes and returns the sketch itself, so the order of a chain is the
    // order of the frames in the stream.
    StreamSketch& I(size_t length, streamformat::VideoFacts facts = {}) {
        const auto p = Payload(length, 0x11);
        streamformat::AppendIFrame(bytes, facts, p.data(), p.size());
        return *this;
    }
    StreamSketch& P(size_t length) {
        const auto p = Payload(length, 0x22);
        streamformat::AppendPFrame(bytes, p.data(), p.size());
        return *this;
    }
    StreamSketch& B(size_t length) {
        const auto p = Payload(length, 0x33);
        streamformat::AppendBFrame(bytes, p.data(), p.size());
        return *this;
    }
    StreamSketch& Audio(size_t length, streamformat::AudioFacts facts = {}) {
        const std::vector<uint8_t> p(length, 0xD5);  // A-law silence
        streamformat::AppendAudioFrame(bytes, facts, p.data(), p.size());
        return *this;
    }
    StreamSketch& Info(const std::string& text) {
        streamformat::AppendInfoFrame(bytes, STREAM_FORMAT_INFO_TEXT, reinterpret_cast<const uint8_t*>(text.data()),
                                      text.size());
        return *this;
    }
    StreamSketch& Garbage(std::vector<uint8_t> junk) {
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        return *this;
    }
    // The first `n` bytes of an I frame: a frame cut off by the stream's end.
    StreamSketch& CutIFrame(size_t length, size_t n) {
        // The whole frame is built in a sketch of its own, so that its tail never reaches this
        // stream. n must not exceed the size of the built frame, header included. Anything chained
        // after this call would follow the cut directly, so it belongs last.
        StreamSketch frame;
        frame.I(length);
        bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.begin() + static_cast<long>(n));
        return *this;
    }

    std::vector<uint8_t> bytes;
};

// Start-code bytes that lead nowhere: a bare start code, one with an unknown
// kind, an I header with width 0.
std::vector<uint8_t> Junk() {
    // The pieces run on without separators, and the third start code begins at the end of the
    // first row. The total is 26 bytes, which fits the one-byte length that FrameOps::Garbage
    // writes.
    return {0xB4, 0x7E, 0x2D, 0xB4, 0x7E, 0x2D, 0x5A, 0x00, 0x01, 0x02, 0xB4, 0x7E,
            0x2D, 0x49, 0x04, 0x00, 0x00, 0x19, 0x00, 0x00, 0x20, 0x01, 0, 0, 0, 0};
}

// Has no random part, so each run gives the same stream. Picture size and audio facts change
// midway, and the empty P frame sits directly before the garbage, where a reader has to find the
// next frame again.
StreamSketch EveryKind() {
    StreamSketch s;
    streamformat::VideoFacts small;
    small.width = 176;
    small.height = 144;
    small.frameRate = 12;
    small.timeStamp = 4000;
    s.Info("model=NVR\nchannel=1\n").I(600).P(120).Audio(160).B(40).P(0).Garbage(Junk());
    s.Audio(80, {16000, 8}).I(300, small).P(90).Audio(64, {48000, 32}).Info("x=1\n");
    return s;
}

void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    // An output stream does not create missing directories, so this comes first. An existing seed
    // of the same name is replaced.
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Options byte, chunk plan, operation list (mixed mode only), stream.
std::vector<uint8_t> ParserInput(uint8_t options, const std::vector<size_t>& sizes, const std::vector<uint8_t>& ops,
                                 const std::vector<uint8_t>& stream) {
    ByteWriter w;
    w.Put<uint8_t>(options).PutBytes(ChunkPlan::Encode(sizes));
    // Bit 1 of the options selects mixed mode. The list's size is stored minus one, so four
    // operations are written as 3. The list must not be empty in this mode, as 0 - 1 would be
    // stored as 255, and it can hold at most 256 entries.
    if ((options & 2) != 0) w.Put<uint8_t>(static_cast<uint8_t>(ops.size() - 1)).PutBytes(ops);
    w.PutBytes(stream);
    return w.bytes;
}

// In the mixed list, 2 | (2 << 2) is 10: operation 2 in the low two bits, its frame count 2 above
// them. The seeds with options 0 or 1 pass an empty list, which ParserInput leaves out.
void WriteParserSeeds(const fs::path& dir) {
    const auto every = EveryKind().bytes;
    Write(dir, "every_kind_small_chunks", ParserInput(0, {1, 7, 3, 100}, {}, every));
    Write(dir, "every_kind_info_frames", ParserInput(1, {13, 256, 2}, {}, every));
    Write(dir, "every_kind_one_chunk", ParserInput(1, {4096}, {}, every));
    // A frame that straddles many chunks, and one cut off at the end.
    Write(dir, "straddling_and_cut", ParserInput(0, {256, 5, 0}, {}, StreamSketch().I(2000).P(700).CutIFrame(900, 20).bytes));
    // Headers split inside their first bytes.
    Write(dir, "split_headers", ParserInput(1, {2, 3, 4, 9, 15, 17}, {}, StreamSketch().P(0).Audio(0).I(0).Info("").B(1).bytes));
    // Mixed mode: fetch all, key frames only, two frames then stop, reset.
    Write(dir, "mixed_operations", ParserInput(3, {50, 120, 9}, {0, 1, 2 | (2 << 2), 3}, every));
}

// Configuration byte, data type, total, later total, chunk plan, body.
std::vector<uint8_t> SessionInput(uint8_t config, uint32_t total, const std::vector<size_t>& sizes,
                                  const std::vector<uint8_t>& body) {
    ByteWriter w;
    // The later total is derived so that it differs from the first in the seeds below: 1000 gives
    // 600, 800 gives 500, and 0 gives 100.
    w.Put<uint8_t>(config).Put<int32_t>(3).Put<uint32_t>(total).Put<uint32_t>(total / 2 + 100);
    w.PutBytes(ChunkPlan::Encode(sizes)).PutBytes(body);
    return w.bytes;
}

// Frame operations of the session fuzzer (SessionWritersFuzzer.cpp).
class FrameOps {
public:
    // The order and widths of the fields are the layout itself, as nothing in the bytes names
    // them. Twelve bytes come before the payload, and length is written low byte first: 700
    // becomes BC 02.
    FrameOps& I(uint8_t rate, uint16_t width, uint16_t height, uint16_t length) {
        w.Put<uint8_t>(0).Put<uint8_t>(rate).Put<uint16_t>(width).Put<uint16_t>(height).Put<uint32_t>(40);
        w.Put<uint16_t>(length).PutBytes(Payload(length, 0x11));
        return *this;
    }
    FrameOps& P(uint16_t length) { return Video(1, length); }
    FrameOps& B(uint16_t length) { return Video(2, length); }
    // Rate and bits are one-byte codes here, not the plain values StreamSketch::Audio takes.
    // Audio(0, 1, 160) writes five bytes and then 160 of sound.
    FrameOps& Audio(uint8_t rateCode, uint8_t bitsCode, uint16_t length) {
        w.Put<uint8_t>(3).Put<uint8_t>(rateCode).Put<uint8_t>(bitsCode).Put<uint16_t>(length);
        w.PutBytes(std::vector<uint8_t>(length, 0x55));
        return *this;
    }
    FrameOps& Info(uint16_t type, const std::string& text) {
        // The size is narrowed to 16 bits, so text must stay below 65536 bytes or the prefix would
        // no longer match what follows.
        w.Put<uint8_t>(4).Put<uint16_t>(type).Put<uint16_t>(static_cast<uint16_t>(text.size()));
        w.PutBytes(text.data(), text.size());
        return *this;
    }
    FrameOps& Garbage(const std::vector<uint8_t>& junk) {
        // One byte holds the length, so junk can be at most 255 bytes.
        w.Put<uint8_t>(5).Put<uint8_t>(static_cast<uint8_t>(junk.size())).PutBytes(junk);
        return *this;
    }
    // Returns a copy, so the result outlives the temporary FrameOps at the head of a chain.
    std::vector<uint8_t> Bytes() const { return w.bytes; }

private:
    FrameOps& Video(uint8_t op, uint16_t length) {
        w.Put<uint8_t>(op).Put<uint16_t>(length).PutBytes(Payload(length, 0x22));
        return *this;
    }
    ByteWriter w;
};

void WriteSessionSeeds(const fs::path& dir) {
    // The low two bits are one number, not flags: kPlain | kAvi would mean kAviInside. From kData
    // on, each value is a bit of its own. The live seed leaves the low bits 0, giving 4 + 16 = 20.
    enum : uint8_t { kPlain = 1, kAvi = 2, kAviInside = 3, kData = 4, kPos = 8, kBuilt = 16, kRetotal = 32, kAlone = 64 };
    const auto every = EveryKind().bytes;
    // This body goes with kBuilt and holds frame operations; seeds without that bit get the
    // finished stream in every. Passing the wrong one would make the body be read in the other
    // layout.
    const auto ops = FrameOps()
                         .Info(1, "model=NVR\n")
                         .P(50)
                         .I(25, 352, 288, 700)
                         .Audio(0, 1, 160)
                         .P(200)
                         .B(30)
                         .Audio(6, 3, 96)
                         .Garbage(Junk())
                         .I(30, 704, 576, 400)
                         .P(0)
                         .Bytes();
    Write(dir, "plain_total_1000", SessionInput(kPlain | kData | kPos, 1000, {0xEF, 0xEF, 122}, every));
    Write(dir, "avi_small_chunks", SessionInput(kAvi | kPos, 5000, {1, 100, 7}, every));
    Write(dir, "avi_name_inside_built", SessionInput(kAviInside | kData | kPos | kBuilt, 3000, {64, 512}, ops));
    // The integer division rounds down to a multiple of 256: 3000 / 256 * 256 is 2816.
    Write(dir, "live_built", SessionInput(kData | kBuilt, 0, {5, 3000 / 256 * 256}, ops));
    Write(dir, "plain_new_total", SessionInput(kPlain | kPos | kBuilt | kRetotal, 800, {256, 13}, ops));
    Write(dir, "avi_writer_alone", SessionInput(kAvi | kAlone | kBuilt, 0, {33, 700}, ops));
    Write(dir, "plain_writer_alone", SessionInput(kPlain | kAlone, 0, {1, 250}, every));
}

// Calendar times, device time, descriptor, query and scripted answer of the
// record search fuzzer (RecordSearchFuzzer.cpp).
struct SearchSeed {
    uint32_t times[2] = {0, 0};
    // Eight int32 values make the 32 bytes of a NetFileTime: year, month, day, a reserved field,
    // hour, minute, second, and another reserved field at byte 28.
    int32_t deviceTime[8] = {2024, 10, 27, 0, 2, 30, 0, 0};  // in the hour that repeats
    int32_t maxCount = 4;
    int32_t result = 1;
    int32_t found = 3;
    // How many records are written, kept apart from found and maxCount so that a seed can make the
    // three disagree. The fuzzer reads no more record bytes than maxCount allows.
    int32_t records = 3;
    // Record i starts i minutes after recordStart.
    int32_t recordStart[8] = {2024, 10, 27, 0, 1, 30, 0, 0};
    int32_t recordEnd[8] = {2024, 10, 27, 0, 3, 10, 59, 0};

    // Must follow the order in which LLVMFuzzerTestOneInput, CheckFileRecord and CheckSearch take
    // their values; one field of another width would shift all that follow. The fixed part is 189
    // bytes and each record 184, so the default seed has 189 + 3 * 184 = 741.
    std::vector<uint8_t> Bytes() const {
        ByteWriter w;
        w.Put<uint32_t>(times[0]).Put<uint32_t>(times[1]);
        for (int32_t field : deviceTime) w.Put<int32_t>(field);
        w.Put<uint8_t>(200).Put<int32_t>(4096).Put<uint32_t>(1700000000u).Put<uint32_t>(1700003600u);
        w.PutBytes(std::vector<uint8_t>(108, 'n'));  // a name that fills its field
        // The search runs from the spring clock change to the autumn one. The type 0x1FF does not
        // fit a byte on purpose: the fuzzer expects each file to carry its low byte, 0xFF.
        w.Put<int32_t>(-7).Put<int32_t>(2).Put<uint32_t>(1711846800u).Put<uint32_t>(1729990800u).Put<int32_t>(0x1FF);
        // Negative counts survive the narrowing: -3 is written as FD FF, and Take<int16_t> gives
        // -3 again.
        w.Put<int16_t>(static_cast<int16_t>(maxCount)).Put<int32_t>(result).Put<int16_t>(static_cast<int16_t>(found));
        for (int32_t i = 0; i < records; ++i) {
            ByteWriter r;
            r.Put<int32_t>(i + 1).Put<int32_t>(1024 * (i + 1));
            std::vector<uint8_t> name(108, 0);
            const std::string text = "ch0" + std::to_string(i + 1) + "_20241027.rec";
            std::copy(text.begin(), text.end(), name.begin());
            r.PutBytes(name);
            // Index 5 is the minute. The default records start at 1:30, 1:31 and 1:32. Nothing
            // carries into the hour, so the minute plus i must stay below 60.
            for (int32_t f = 0; f < 8; ++f) r.Put<int32_t>(recordStart[f] + (f == 5 ? i : 0));
            for (int32_t field : recordEnd) r.Put<int32_t>(field);
            r.Put<int32_t>(0);
            w.PutBytes(r.bytes);
        }
        return w.bytes;
    }
};

void WriteSearchSeeds(const fs::path& dir) {
    SearchSeed found;
    found.times[0] = 1711846800u;  // 2024-03-31 01:00 UTC: the clocks go forward
    found.times[1] = 1729990800u;  // 2024-10-27 01:00 UTC: the clocks go back
    Write(dir, "three_files_around_dst", found.Bytes());
    SearchSeed failed;
    // A result of 0 or less must give a null report with count -1, even though records are
    // supplied.
    failed.result = 0;
    failed.times[1] = 0xFFFFFFFFu;
    Write(dir, "failed_search", failed.Bytes());
    SearchSeed more;
    // Five found with room for two: the expected count is min(5, 2) = 2.
    more.maxCount = 2;
    more.found = 5;
    more.records = 2;
    Write(dir, "found_beyond_capacity", more.Bytes());
    SearchSeed none;
    // With no capacity the fuzzer expects that the library is not called at all and that the
    // report is null with count -1.
    none.maxCount = 0;
    none.records = 0;
    Write(dir, "no_capacity", none.Bytes());
    // Past 2106 the 32-bit instants wrap. The repeated hour of 2107 is taken
    // in summer time on the search's thread (the device time before it was a
    // summer one) and in winter time when checked (the record's end before it
    // is a winter one).
    SearchSeed wrapped;
    wrapped.records = 1;
    wrapped.found = 1;
    const int32_t summer[8] = {2107, 7, 1, 0, 12, 0, 0, 0};
    // October 30, 2107 is the last Sunday of its month, when the fuzzer's time zone sets clocks
    // back from 3:00 to 2:00, so 2:40:17 occurs twice. Another date would usually lose that.
    const int32_t repeated[8] = {2107, 10, 30, 0, 2, 40, 17, 0};
    // The record ends before it starts. That is intended, since the end is here to supply a winter
    // time, not a plausible recording.
    const int32_t winter[8] = {2107, 1, 15, 0, 12, 0, 0, 0};
    std::copy(std::begin(summer), std::end(summer), wrapped.deviceTime);
    std::copy(std::begin(repeated), std::end(repeated), wrapped.recordStart);
    std::copy(std::begin(winter), std::end(winter), wrapped.recordEnd);
    Write(dir, "repeated_hour_past_2106", wrapped.Bytes());
    SearchSeed negative;
    // The result stays 1, so this is a successful search: the report must not be null, and its
    // count must be 0.
    negative.found = -3;
    negative.records = 1;
    Write(dir, "negative_found_count", negative.Bytes());
}

// Locale byte, the 64-byte name field, address field size, address text
// (TextConversionFuzzer.cpp).
std::vector<uint8_t> TextInput(bool utf8Locale, const std::string& name, const std::string& address,
                               size_t addressField) {
    std::vector<uint8_t> field(64, 0);
    // A longer name is cut at 64 bytes, and a shorter one is followed by zeros. A name of exactly
    // 64 leaves no zero at the end, which the gbk_full_field seed uses.
    std::copy(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 64)), field.begin());
    ByteWriter w;
    // The field size is independent of the text's length. The text has no length prefix, so it
    // must come last.
    w.Put<uint8_t>(utf8Locale ? 1 : 0).PutBytes(field).Put<uint8_t>(static_cast<uint8_t>(addressField));
    w.PutBytes(address.data(), address.size());
    return w.bytes;
}

void WriteTextSeeds(const fs::path& dir) {
    Write(dir, "gbk_channel_name", TextInput(false, "\xCD\xA8\xB5\xC0 1", "192.168.1.10", 20));
    // The last name byte opens a two-byte GBK character, but zero padding follows it. The address
    // has 8 characters in a field of 9, just enough for a closing zero.
    Write(dir, "gbk_lead_byte_last", TextInput(false, "cam\x81", "10.0.0.1", 9));
    Write(dir, "gbk_full_field", TextInput(false, std::string(63, '\xB5') + "x", "300.1.1.1", 12));
    // Mixes a complete two-byte sequence, a byte that UTF-8 never uses, and a three-byte sequence
    // missing its end. The letter A is written \x41 because a plain A after \xFF would be read as
    // another hex digit. The address fills its field of 6 exactly.
    Write(dir, "utf8_name", TextInput(true, "Kanal \xC3\xA9 \xFF\x41 \xE4\xB8", "10.0.1", 6));
    Write(dir, "utf8_signs_and_blanks", TextInput(true, "Eingang", " +1.-2.  3.0004", 16));
}

// Operations of the device message fuzzer (DeviceMessageFuzzer.cpp).
class MessageOps {
public:
    MessageOps& Message(uint8_t login, int32_t channel, int8_t kind, uint8_t status, uint8_t length = 9) {
        w.Put<uint8_t>(0).Put<uint8_t>(login);
        // Channels 0 to 39 take one byte; others take the marker 255 and four more. So 7 is
        // written as 07, and -1 as FF FF FF FF FF.
        if (channel >= 0 && channel < 40)
            w.Put<uint8_t>(static_cast<uint8_t>(channel));
        else
            w.Put<uint8_t>(255).Put<int32_t>(channel);
        w.Put<int8_t>(kind).Put<uint8_t>(status).Put<uint8_t>(length);
        // Only the part beyond nine bytes is added as filler: length 23 gives 14 bytes. Shorter
        // lengths change the length byte alone; channel, kind and status are still written.
        if (length > 9) w.PutBytes(std::vector<uint8_t>(length - 9u, 0xEE));
        return *this;
    }
    MessageOps& ToggleCallback() { return Op(4); }
    MessageOps& Logout(uint8_t login) { return Op(5).Byte(login); }
    MessageOps& OtherKind(uint8_t which) {
        Op(6).Byte(which);
        w.PutBytes(std::vector<uint8_t>{2, 0, 0, 0, 4, 0, 0, 0, 1});
        return *this;
    }
    MessageOps& Notice(uint8_t login, int32_t port, const std::string& address) {
        Op(7).Byte(login);
        // The address length is one byte, so 255 characters is the limit. An empty address writes
        // a 0 and nothing more.
        w.Put<int32_t>(port).Put<uint8_t>(static_cast<uint8_t>(address.size())).PutBytes(address.data(), address.size());
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return w.bytes; }

private:
    MessageOps& Op(uint8_t op) { return Byte(op); }
    MessageOps& Byte(uint8_t b) {
        w.Put<uint8_t>(b);
        return *this;
    }
    ByteWriter w;
};

void WriteMessageSeeds(const fs::path& dir) {
    Write(dir, "two_channels_then_kinds",
          MessageOps().Message(0, 2, 4, 1).Message(0, 5, 4, 1).Message(1, 7, 1, 9).Message(1, 7, 2, 3)
              .Message(2, 1, 3, 1).Message(2, 1, 7, 1).Message(3, 31, 5, 2).Message(3, 0, 6, 0x80).Bytes());
    // Messages come between the two toggles, after the second, and after the logout, all for login
    // 0, so each state sees one.
    Write(dir, "callback_off_and_logout",
          MessageOps().ToggleCallback().Message(0, 3, 4, 1).ToggleCallback().Message(0, 4, 4, 1)
              .Logout(0).Message(0, 6, 4, 1).OtherKind(0).OtherKind(2).Message(0, 8, 5, 1).Bytes());
    // Lengths 0, 4 and 8 fall short of nine bytes and 23 goes beyond. Channel 32 still uses the
    // short form, while -1 and 0x7FFFFFFF need the long one.
    Write(dir, "short_records_and_odd_channels",
          MessageOps().Message(0, 2, 4, 1, 0).Message(0, 2, 4, 1, 4).Message(0, 2, 4, 1, 8)
              .Message(1, 32, 4, 1).Message(1, -1, 4, 1).Message(1, 0x7FFFFFFF, 4, 1).Message(2, 9, 4, 1, 23)
              .Notice(3, 37777, "192.168.1.64").Notice(0, -1, "").Bytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    // Each directory name must match the one its fuzzer is run with, as each layout suits a single
    // fuzzer.
    WriteParserSeeds(root / "fuzz_stream_parser");
    WriteSessionSeeds(root / "fuzz_session_writers");
    WriteSearchSeeds(root / "fuzz_record_search");
    WriteTextSeeds(root / "fuzz_text_conversions");
    WriteMessageSeeds(root / "fuzz_device_messages");
    return 0;
}
