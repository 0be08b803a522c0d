/*
 * Turns questions about an AVI file into command lines for ffprobe, MediaInfo and GStreamer, and
 * their output into values that tests can compare. The ffprobe queries share one path that builds
 * the arguments, runs the program and parses its compact text into field maps. GStreamer reports
 * no counts itself, so its pipeline writes numbered files to a scratch directory and the counts
 * are taken from their names. A failing program is recorded as a non-fatal test failure, and the
 * caller still gets whatever could be read.
 */
#include "platform/AviPeerTools.h"

#include "platform/AviTestMedia.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace avitest {

namespace {

// ffprobe's compact output: one section per line, "key=value|key=value".
std::vector<Fields> ParseCompact(const std::string& text)
{
    std::vector<Fields> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        Fields fields;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, '|')) {
            // Splits at the first equals sign, so a value may contain more of them: "tag=a=b"
            // gives "a=b" under "tag". Items without one are dropped.
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
                fields[item.substr(0, equals)] = item.substr(equals + 1);
        }
        sections.push_back(fields);
    }
    return sections;
}

// Puts the caller's options ahead of the query and the file last, so that input options apply to
// that file.
std::vector<Fields> Probe(const std::string& file, const std::vector<std::string>& options,
                          const std::vector<std::string>& query)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), query.begin(), query.end());
    // p=0 drops the section name that would otherwise lead each line and become part of the
    // parsing.
    argv.insert(argv.end(), {"-of", "compact=p=0", file});
    const ToolRun run = RunTool(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return ParseCompact(run.out);
}

}  // namespace

std::vector<Fields> ProbeStreams(const std::string& file, const std::vector<std::string>& options)
{
    // Counting makes ffprobe read all packets, which is what fills nb_read_packets in the result.
    std::vector<std::string> all{"-count_packets"};
    all.insert(all.end(), options.begin(), options.end());
    return Probe(file, all, {"-show_entries", "stream"});
}

std::vector<Fields> ProbePackets(const std::string& file, const std::vector<std::string>& options)
{
    return Probe(file, options, {"-show_entries", "packet=stream_index,size,flags,pts,pos"});
}

Fields ProbeFormat(const std::string& file)
{
    const std::vector<Fields> sections = Probe(file, {}, {"-show_entries", "format"});
    return sections.empty() ? Fields{} : sections.front();
}

std::string MediaInfo(const std::string& file, const std::string& inform)
{
    const ToolRun run = RunTool({"mediainfo", "--Inform=" + inform, file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string text = run.out;
    // Strips the line end the program prints, so that callers can compare with a bare number or
    // word.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

namespace {

// multifilesink writes one file per buffer, numbered from 0, and keeps only
// the last one: its number tells how many there were.
int CountNumberedFiles(const std::string& directory, const std::string& prefix)
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            count = std::max(count, std::stoi(name.substr(prefix.size())) + 1);
    }
    return count;
}

}  // namespace

// Video buffers are counted twice: all of them, and those left after
// dropping every buffer flagged delta-unit (the key frames).
GstBufferCounts CountGstBuffers(const std::string& file, bool withAudio)
{
    ScratchDirectory scratch;
    // The tee feeds two branches, each with its own queue; without them one sink could hold up the
    // other while the pipeline starts. max-files=1 keeps the disk use small however long the video
    // is.
    std::vector<std::string> argv{"gst-launch-1.0", "-q", "filesrc", "location=" + file, "!", "avidemux", "name=d",
                                  "d.video_0", "!", "tee", "name=t",
                                  "t.", "!", "queue", "!", "multifilesink", "next-file=buffer", "max-files=1",
                                  "location=" + (scratch / "all%08d"),
                                  "t.", "!", "queue", "!", "identity", "drop-buffer-flags=delta-unit", "!",
                                  "multifilesink", "next-file=buffer", "max-files=1",
                                  "location=" + (scratch / "key%08d")};
    if (withAudio)
        argv.insert(argv.end(), {"d.audio_0", "!", "queue", "!", "filesink", "location=" + (scratch / "audio")});
    const ToolRun run = RunTool(argv);
    GstBufferCounts counts;
    counts.ran = run.exitCode == 0;
    EXPECT_TRUE(counts.ran) << run.err;
    counts.videoBuffers = CountNumberedFiles(scratch.Path(), "all");
    counts.videoKeyBuffers = CountNumberedFiles(scratch.Path(), "key");
    // A pipeline that failed early may leave no audio file; that counts as 0 bytes, where
    // file_size would throw.
    if (withAudio)
        counts.audioBytes = std::filesystem::exists(scratch / "audio") ? std::filesystem::file_size(scratch / "audio") : 0;
    return counts;
}

}  // namespace avitest
