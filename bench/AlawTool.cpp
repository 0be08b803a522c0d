// bench_alaw: makes A-law test files and expands A-law files with the AVI
// writer's table, for the comparison with FFmpeg's pcm_alaw decoder.
//
//   bench_alaw make <out.alaw> <bytes>       every code, then pseudo-random codes
//   bench_alaw expand <in.alaw> <out.s16le>  16-bit little-endian samples
#include "AlawSamples.h"

#include "writers/AlawTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBlock = 64 * 1024;

int Make(const char* path, size_t bytes) {
    const std::vector<uint8_t> codes = bench::AlawSamples(bytes);
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return 1;
    const bool ok = std::fwrite(codes.data(), 1, codes.size(), out) == codes.size();
    return std::fclose(out) == 0 && ok ? 0 : 1;
}

int Expand(const char* inPath, const char* outPath) {
    std::FILE* in = std::fopen(inPath, "rb");
    std::FILE* out = std::fopen(outPath, "wb");
    if (in == nullptr || out == nullptr) return 1;
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "samples are written in host order");
    std::vector<uint8_t> codes(kBlock);
    std::vector<int16_t> samples(kBlock);
    bool ok = true;
    size_t got;
    while (ok && (got = std::fread(codes.data(), 1, kBlock, in)) > 0) {
        alaw::Expand(codes.data(), got, samples.data());
        ok = std::fwrite(samples.data(), sizeof(int16_t), got, out) == got;
    }
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    return std::fclose(out) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (argc == 4 && std::strcmp(argv[1], "expand") == 0) return Expand(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s make <out.alaw> <bytes> | expand <in.alaw> <out.s16le>\n", argv[0]);
    return 2;
}
