// bench_pipeline: our whole conversion of a recording into an AVI file, as
// one process for the CPU-time comparison with FFmpeg. Reads a recording in
// the device stream format in chunks (as the network library would deliver
// it) and feeds them to a download session with the AVI writer.
//
//   bench_pipeline <in.stream> <out.avi> [chunk bytes, default 65536]
//
// The AVI writer loads the parser module from SDK/LUMAR below the current
// directory: run this from the build's bin directory.
#include "media/CStreamSession.h"

#include <NetSDK.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int32_t kStream = 3;

struct Progress {
    uint32_t reports = 0;
    int32_t last = 0;
};

void OnPosition(int32_t, uint32_t, int32_t position, void* user) {
    auto* progress = static_cast<Progress*>(user);
    ++progress->reports;
    progress->last = position;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <in.stream> <out.avi> [chunk bytes]\n", argv[0]);
        return 2;
    }
    const size_t chunk = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 65536;
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0 || chunk == 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[chunk]);

    Progress progress;
    auto session = std::make_shared<CStreamSession>(kStream);
    session->SetCallbacks(nullptr, &OnPosition, &progress);
    session->SetTotal(kStream, static_cast<uint32_t>(info.st_size), 0);
    if (session->AttachWriter(argv[2]) != 0) {
        std::fprintf(stderr, "%s: the AVI writer did not open %s (run from the bin directory)\n", argv[0], argv[2]);
        return 1;
    }
    ssize_t got;
    while ((got = ::read(in, buffer.get(), chunk)) > 0)
        session->InputData(kStream, NETSDK_DATA_STREAM, buffer.get(), static_cast<uint32_t>(got));
    session->DetachWriter();
    session.reset();
    ::close(in);
    if (got < 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("%u position reports, last %d\n", progress.reports, progress.last);
    return 0;
}
