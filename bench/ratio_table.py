#!/usr/bin/env python3
"""Prints the table of one benchmark run from the files scripts/bench.sh left
in its results directory: the Google Benchmark JSON reports (medians of the
repetitions) and comparisons.txt (key=value lines of the timed processes).

    ratio_table.py <results dir>            plain text on standard output
    ratio_table.py <results dir> --markdown the same as a Markdown table
"""

import json
import os
import statistics
import sys

KIB = 1024
MIB = 1024 * 1024


def load_report(results, name):
    """Benchmark entries of one JSON report by run name: the median
    aggregate where there are repetitions, else the single run."""
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for entry in data.get("benchmarks", []):
        run = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                runs[run] = entry
        elif run not in runs:
            runs[run] = entry
    return runs


def load_runs(results, prefix, run):
    """The entry `run` of every report <prefix>.<n>.json, in order."""
    entries = []
    n = 0
    while os.path.exists(os.path.join(results, "%s.%d.json" % (prefix, n))):
        entry = load_report(results, "%s.%d" % (prefix, n)).get(run)
        if entry:
            entries.append(entry)
        n += 1
    return entries


def median_counter(entries, counter):
    values = [e[counter] for e in entries if counter in e]
    return statistics.median(values) if values else None


def load_comparisons(results):
    values = {}
    path = os.path.join(results, "comparisons.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key:
                    values.setdefault(key, []).append(value)
    return values


def median_of(values, key):
    numbers = [float(v) for v in values.get(key, [])]
    return statistics.median(numbers) if numbers else None


def size_text(n):
    if n >= MIB and n % MIB == 0:
        return "%d MiB" % (n // MIB)
    if n >= KIB and n % KIB == 0:
        return "%d KiB" % (n // KIB)
    return "%d B" % n


def rate(bps):
    return "%.2f GB/s" % (bps / 1e9)


def fmt(value, pattern):
    return "-" if value is None else pattern % value


class Table:
    def __init__(self):
        self.rows = []  # (item, measure, ours, reference, ratio, goal, verdict)

    def add(self, item, measure, ours, reference="", ratio="", goal="", verdict=""):
        self.rows.append((item, measure, ours, reference, ratio, goal, verdict))

    def text(self):
        header = ("#", "Measure", "Ours", "Reference", "Ratio", "Goal", "Met")
        rows = [header] + self.rows
        widths = [max(len(str(r[i])) for r in rows) for i in range(len(header))]
        lines = []
        for n, row in enumerate(rows):
            lines.append("  ".join(str(c).ljust(widths[i]) for i, c in enumerate(row)).rstrip())
            if n == 0:
                lines.append("  ".join("-" * w for w in widths))
        return "\n".join(lines)

    def markdown(self):
        header = ("#", "Measure", "Ours", "Reference", "Ratio", "Goal", "Met")
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        for row in self.rows:
            lines.append("| " + " | ".join(str(c) for c in row) + " |")
        return "\n".join(lines)


def verdict(ok):
    return "yes" if ok else "NO"


def data_path(table, results):
    runs = load_report(results, "datapath")
    for chunk in sorted({int(r.split("/")[1]) for r in runs if r.startswith("BM_Session/")}):
        session = runs.get("BM_Session/%d" % chunk)
        memcpy = runs.get("BM_Memcpy/%d" % chunk)
        if not session or not memcpy:
            continue
        ratio = session["bytes_per_second"] / memcpy["bytes_per_second"]
        goal = chunk >= 64 * KIB
        table.add("1", "session data path, %s chunks" % size_text(chunk),
                  rate(session["bytes_per_second"]), "memcpy " + rate(memcpy["bytes_per_second"]),
                  "%.2f" % ratio, ">= 0.50" if goal else "", verdict(ratio >= 0.5) if goal else "")
    parser = load_report(results, "streamreader")
    for run in sorted((r for r in parser if r.startswith("BM_Parse/")), key=lambda r: int(r.split("/")[1])):
        chunk = int(run.split("/")[1])
        memcpy = parser.get("BM_Memcpy/%d" % chunk)
        if not memcpy:
            continue
        table.add("1", "parser alone (bench_streamreader), %s chunks" % size_text(chunk),
                  rate(parser[run]["bytes_per_second"]), "memcpy " + rate(memcpy["bytes_per_second"]),
                  "%.2f" % (parser[run]["bytes_per_second"] / memcpy["bytes_per_second"]))


def writers(table, results):
    runs = load_report(results, "writers")
    fwrite = runs.get("BM_Fwrite")
    if not fwrite:
        return
    for run, label, goal in (("BM_AviDownload", "AVI writer download, 64 KiB chunks", True),
                             ("BM_PlainDownload", "plain writer download, 64 KiB chunks", False)):
        if run not in runs:
            continue
        ratio = runs[run]["bytes_per_second"] / fwrite["bytes_per_second"]
        table.add("2", label, rate(runs[run]["bytes_per_second"]), "fwrite " + rate(fwrite["bytes_per_second"]),
                  "%.2f" % ratio, ">= 0.50" if goal else "", verdict(ratio >= 0.5) if goal else "")


def pipeline(table, values):
    for place, label in (("shm", "/dev/shm"), ("disk", "disk page cache"), ("huge", "tmpfs with huge pages")):
        ours = median_of(values, "pipeline_%s_ours_cpu" % place)
        ffmpeg = median_of(values, "pipeline_%s_ffmpeg_cpu" % place)
        floor = median_of(values, "pipeline_%s_copy_cpu" % place)
        if ours is None or ffmpeg is None:
            continue
        ratio = ours / ffmpeg
        table.add("3", "stream -> AVI, CPU s, output in %s" % label, "%.3f s" % ours, "ffmpeg %.3f s" % ffmpeg,
                  "%.3f" % ratio, "<= 0.100", verdict(ratio <= 0.1))
        if floor is not None:
            table.add("3", "  reading and writing the bytes alone (dd), %s" % label, "%.3f s" % floor,
                      "ffmpeg %.3f s" % ffmpeg, "%.3f" % (floor / ffmpeg))
            if ffmpeg > floor:
                table.add("3", "  above that floor: (ours - dd) / (ffmpeg - dd)", "%.3f s" % (ours - floor),
                          "%.3f s" % (ffmpeg - floor), "%.3f" % ((ours - floor) / (ffmpeg - floor)))
    same = values.get("pipeline_identical_streams")
    if same:
        table.add("3", "  video packets and audio samples of both AVI files", same[-1], "", "", "identical",
                  verdict(same[-1] == "identical"))


def alaw(table, results, values):
    runs = load_report(results, "alaw")
    large = median_of(values, "alaw_ffmpeg_large_cpu")
    small = median_of(values, "alaw_ffmpeg_small_cpu")
    large_bytes = median_of(values, "alaw_large_bytes")
    small_bytes = median_of(values, "alaw_small_bytes")
    ffmpeg_ns = None
    if None not in (large, small, large_bytes, small_bytes) and large_bytes > small_bytes:
        ffmpeg_ns = (large - small) * 1e9 / (large_bytes - small_bytes)
    for run in sorted((r for r in runs if r.startswith("BM_AlawExpand/")), key=lambda r: int(r.split("/")[1])):
        ns = runs[run]["ns_per_byte"]
        table.add("4", "A-law expansion (AVI writer's table), %s blocks, ns/byte" % size_text(int(run.split("/")[1])),
                  "%.3f" % ns, "ffmpeg " + fmt(ffmpeg_ns, "%.2f"), fmt(ns / ffmpeg_ns if ffmpeg_ns else None, "%.3f"))
    ours_large = median_of(values, "alaw_ours_large_cpu")
    ours_small = median_of(values, "alaw_ours_small_cpu")
    if None not in (ours_large, ours_small, large_bytes, small_bytes) and ffmpeg_ns:
        ours_ns = (ours_large - ours_small) * 1e9 / (large_bytes - small_bytes)
        table.add("4", "  whole process, file to file, ns/byte (bench_alaw)", "%.2f" % ours_ns,
                  "ffmpeg %.2f" % ffmpeg_ns, "%.3f" % (ours_ns / ffmpeg_ns))
    same = values.get("alaw_identical")
    if same:
        table.add("4", "  output against ffmpeg pcm_alaw -f s16le", same[-1], "", "", "bit for bit",
                  verdict(all(v == "identical" for v in same)))


def live_streams(table, results):
    adapter = load_runs(results, "live_adapter", "BM_LiveStreamsThroughAdapter/iterations:1/manual_time")
    library = load_runs(results, "live_library", "BM_LiveStreamsLibraryOnly/iterations:1/manual_time")
    if not adapter:
        return
    ours = median_counter(adapter, "cpu_ms_per_stream_s")
    ref = median_counter(library, "cpu_ms_per_stream_s")
    runs = "median of %d runs each" % len(adapter)
    table.add("5", "64 live streams x 4 Mbit/s, 10 s: CPU ms per stream-second (%s)" % runs, "%.3f" % ours,
              "library alone " + fmt(ref, "%.3f"), fmt(ours / ref if ref else None, "%.2f"))
    if ref is not None:
        table.add("5", "  the adapter's share (difference)", "%.3f" % (ours - ref))
    table.add("5", "  peak resident memory (ru_maxrss)", fmt(median_counter(adapter, "maxrss_MiB"), "%.1f MiB"),
              "library alone " + fmt(median_counter(library, "maxrss_MiB"), "%.1f MiB"))
    table.add("5", "  frames to the clients", fmt(median_counter(adapter, "frames_per_s"), "%.0f/s"), "sent 3200/s")


def allocations(table, results):
    runs = load_report(results, "allocations")
    labels = (("BM_DataPathAllocations", "data path"), ("BM_PlainWriterAllocations", "plain writer download"),
              ("BM_AviWriterAllocations", "AVI writer download"),
              ("BM_AviWriterAllocationsLaterPart", "AVI writer download after its first 1 GiB RIFF part"))
    for prefix, label in labels:
        for run in sorted((r for r in runs if r.startswith(prefix + "/")), key=lambda r: int(r.split("/")[1])):
            entry = runs[run]
            per_chunk = entry["allocs_per_1000_chunks"]
            table.add("6", "allocations per 1000 chunks, %s, %s chunks" % (label, size_text(int(run.split("/")[1]))),
                      "%g" % per_chunk, "per 1000 frames %.3g; %s" % (entry["allocs_per_1000_frames"],
                                                                   entry.get("label", "")),
                      "", "0", verdict(per_chunk == 0))


def record_search(table, results):
    runs = load_report(results, "recordsearch")
    copy = runs.get("BM_CopySearchBytes")
    for arg, label in ((0, "TZ as found"), (1, "TZ=:/etc/localtime")):
        search = runs.get("BM_RecordSearch/%d/real_time" % arg)
        if not search:
            continue
        ms = search["real_time"] if search["time_unit"] == "ms" else None
        table.add("7", "record search, 10,000 files, %s: ms per search" % label, fmt(ms, "%.2f"),
                  "memcpy of its bytes " + (fmt(copy["cpu_time"], "%.3f") if copy else "-"),
                  fmt(ms / copy["cpu_time"] if ms and copy else None, "%.0f"))
        conv = runs.get("BM_TimeConversions/%d" % arg)
        if conv:
            table.add("7", "  of which the 20,000 local-time conversions", "%.2f ms" % conv["cpu_time"])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    results = sys.argv[1]
    values = load_comparisons(results)
    table = Table()
    data_path(table, results)
    writers(table, results)
    pipeline(table, values)
    alaw(table, results, values)
    live_streams(table, results)
    allocations(table, results)
    record_search(table, results)
    print(table.markdown() if "--markdown" in sys.argv[2:] else table.text())


if __name__ == "__main__":
    main()
