// bench_make_stream: writes H.264 (Annex B) and G.711 A-law elementary
// streams as one recording in the device stream format, the way our devices
// send it: every picture as an I or P frame, each followed by the next 40 ms
// of audio (the audio loops when it is shorter than the video).
//
//   bench_make_stream <video.h264> <audio.alaw> <width> <height> <out.stream>
#include "AnnexBPictures.h"

#include <StreamFormat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t kFrameRate = 25;
constexpr size_t kAudioBytesPerPicture = 8000 / kFrameRate;  // 8 kHz A-law

std::vector<uint8_t> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <video.h264> <audio.alaw> <width> <height> <out.stream>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> video = ReadFile(argv[1]);
    const std::vector<uint8_t> audio = ReadFile(argv[2]);
    const std::vector<bench::Picture> pictures = bench::SplitPictures(video.data(), video.size());
    if (pictures.empty() || audio.size() < kAudioBytesPerPicture) {
        std::fprintf(stderr, "%s: no pictures or no audio\n", argv[0]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[5], "wb");
    if (out == nullptr) {
        std::perror(argv[5]);
        return 1;
    }
    streamformat::VideoFacts facts;
    facts.frameRate = kFrameRate;
    facts.width = static_cast<uint32_t>(std::atoi(argv[3]));
    facts.height = static_cast<uint32_t>(std::atoi(argv[4]));
    const streamformat::AudioFacts audioFacts;
    std::vector<uint8_t> frames;
    size_t audioAt = 0;
    size_t keys = 0;
    bool ok = true;
    for (size_t i = 0; i < pictures.size() && ok; ++i) {
        const bench::Picture& picture = pictures[i];
        frames.clear();
        if (picture.key) {
            facts.timeStamp = static_cast<uint32_t>(i * 1000 / kFrameRate);
            ok = streamformat::AppendIFrame(frames, facts, video.data() + picture.offset, picture.length);
            ++keys;
        } else {
            ok = streamformat::AppendPFrame(frames, video.data() + picture.offset, picture.length);
        }
        if (audioAt + kAudioBytesPerPicture > audio.size()) audioAt = 0;
        ok = ok && streamformat::AppendAudioFrame(frames, audioFacts, audio.data() + audioAt, kAudioBytesPerPicture);
        audioAt += kAudioBytesPerPicture;
        ok = ok && std::fwrite(frames.data(), 1, frames.size(), out) == frames.size();
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[5]);
        return 1;
    }
    std::printf("%zu pictures (%zu key pictures), %zu audio frames\n", pictures.size(), keys, pictures.size());
    return 0;
}
