// Runs the programs that check our AVI files as real readers do: FFmpeg's
// ffprobe and ffmpeg, MediaInfo and GStreamer's avidemux. A test needing a
// missing program skips; scripts/setup.sh installs them (Debian packages
// ffmpeg, mediainfo, gstreamer1.0-tools, gstreamer1.0-plugins-good).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace avitest {

struct ToolRun {
    int exitCode = -1;  // -1: did not run or did not exit normally
    std::string out;
    std::string err;
};

bool HasTool(const std::string& name);
// Runs argv[0] (searched in PATH) with no shell in between.
ToolRun RunTool(const std::vector<std::string>& argv);

using Fields = std::map<std::string, std::string>;

// ffprobe's view of every stream (packets counted), one field map each.
std::vector<Fields> ProbeStreams(const std::string& file, const std::vector<std::string>& options = {});
// ffprobe's packets in file order: stream_index, size, flags, pts, ...
std::vector<Fields> ProbePackets(const std::string& file, const std::vector<std::string>& options = {});
// ffprobe's format section (duration, ...).
Fields ProbeFormat(const std::string& file);

// MediaInfo's output for an --Inform template such as "Video;%FrameCount%".
std::string MediaInfo(const std::string& file, const std::string& inform);

// What GStreamer's avidemux hands downstream.
struct GstBufferCounts {
    bool ran = false;
    int videoBuffers = 0;
    int videoKeyBuffers = 0;  // buffers without the delta-unit flag
    uint64_t audioBytes = 0;
};
GstBufferCounts CountGstBuffers(const std::string& file, bool withAudio);

}  // namespace avitest

#define AVITEST_REQUIRE_TOOL(name)                                                                  \
    do {                                                                                            \
        if (!::avitest::HasTool(name))                                                              \
            GTEST_SKIP() << name << " is not installed; scripts/setup.sh installs it";              \
    } while (false)
