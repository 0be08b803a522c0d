#!/usr/bin/env python3
"""Prints the table of one benchmark run from the files scripts/bench.sh left
in its results directory: the Google Benchmark JSON reports (medians of the
repetitions) and comparisons.txt (key=value lines of the timed processes).

    ratio_table.py <results dir>            plain text on standard output
    ratio_table.py <results dir> --markdown the same as a Markdown table
    ratio_table.py <results dir> --plots    downloads.png and livestreams.png
                                            in the results directory (gnuplot)
"""

import json
import os
import statistics
import subprocess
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
    for run, label, goal in (("BM_AviDownload", "AVI writer download, 64 KiB chunks", 0.5),
                             ("BM_PlainDownload", "plain writer download, 64 KiB chunks", 0.85)):
        if run not in runs:
            continue
        ratio = runs[run]["bytes_per_second"] / fwrite["bytes_per_second"]
        table.add("2", label, rate(runs[run]["bytes_per_second"]), "fwrite " + rate(fwrite["bytes_per_second"]),
                  "%.2f" % ratio, ">= %.2f" % goal, verdict(ratio >= goal))


def pipeline(table, values):
    for place, label in (("shm", "/dev/shm"), ("disk", "disk page cache"), ("huge", "tmpfs with huge pages")):
        ours = median_of(values, "pipeline_%s_ours_cpu" % place)
        ffmpeg = median_of(values, "pipeline_%s_ffmpeg_cpu" % place)
        floor = median_of(values, "pipeline_%s_copy_cpu" % place)
        if ours is None or ffmpeg is None:
            continue
        ratio = ours / ffmpeg
        table.add("3", "stream -> AVI, CPU s, output in %s" % label, "%.3f s" % ours, "ffmpeg %.3f s" % ffmpeg,
                  "%.3f" % ratio)
        if floor is not None:
            table.add("3", "  reading and writing the bytes alone (dd), %s" % label, "%.3f s" % floor,
                      "ffmpeg %.3f s" % ffmpeg, "%.3f" % (floor / ffmpeg))
            # The goals are those of the /dev/shm run; the disk and huge-page
            # runs are shown beside it as they were.
            goal = place == "shm"
            if ffmpeg > floor:
                above = (ours - floor) / (ffmpeg - floor)
                table.add("3", "  above that floor: (ours - dd) / (ffmpeg - dd)", "%.3f s" % (ours - floor),
                          "%.3f s" % (ffmpeg - floor), "%.3f" % above, "<= 0.050" if goal else "",
                          verdict(above <= 0.05) if goal else "")
            table.add("3", "  ours against the copy alone: ours / dd", "%.3f s" % ours, "dd %.3f s" % floor,
                      "%.2f" % (ours / floor), "<= 1.20" if goal else "", verdict(ours <= 1.2 * floor) if goal else "")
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


LIVE_COUNTS = (64, 128, 256)


def live_figures(results):
    """Per stream count: medians over the runs, through the adapter and of
    the library alone: CPU ms per stream-second, KiB resident per stream,
    peak MiB, frames per second."""
    figures = {}
    for streams in LIVE_COUNTS:
        adapter = load_runs(results, "live_adapter_%d" % streams,
                            "BM_LiveStreamsThroughAdapter/%d/iterations:1/manual_time" % streams)
        library = load_runs(results, "live_library_%d" % streams,
                            "BM_LiveStreamsLibraryOnly/%d/iterations:1/manual_time" % streams)
        if not adapter:
            continue
        figures[streams] = {
            "runs": len(adapter),
            "cpu": median_counter(adapter, "cpu_ms_per_stream_s"),
            "cpu_library": median_counter(library, "cpu_ms_per_stream_s"),
            "kib": median_counter(adapter, "resident_KiB_per_stream"),
            "kib_library": median_counter(library, "resident_KiB_per_stream"),
            "peak": median_counter(adapter, "maxrss_MiB"),
            "peak_library": median_counter(library, "maxrss_MiB"),
            "frames": median_counter(adapter, "frames_per_s"),
        }
    return figures


def adapter_kib(f):
    """KiB per stream that the adapter adds to the library's."""
    return f["kib"] - f["kib_library"] if f["kib"] is not None and f["kib_library"] is not None else None


def spread(values):
    """max / min - 1 of the values, or None (fewer than two, or one not above 0)."""
    values = [v for v in values if v is not None]
    if len(values) < 2 or min(values) <= 0:
        return None
    return max(values) / min(values) - 1


def live_streams(table, results):
    figures = live_figures(results)
    for streams, f in sorted(figures.items()):
        runs = "median of %d runs each" % f["runs"]
        table.add("5", "%d live streams x 4 Mbit/s, 10 s: CPU ms per stream-second (%s)" % (streams, runs),
                  fmt(f["cpu"], "%.3f"), "library alone " + fmt(f["cpu_library"], "%.3f"),
                  fmt(f["cpu"] / f["cpu_library"] if f["cpu"] and f["cpu_library"] else None, "%.2f"))
        table.add("5", "  the adapter's share of the CPU (difference)",
                  fmt(f["cpu"] - f["cpu_library"] if f["cpu"] and f["cpu_library"] else None, "%.3f"))
        table.add("5", "  resident memory the streams added, per stream", fmt(f["kib"], "%.0f KiB"),
                  "library alone " + fmt(f["kib_library"], "%.0f KiB"))
        table.add("5", "  the adapter's share per stream (difference)", fmt(adapter_kib(f), "%.0f KiB"))
        table.add("5", "  peak resident memory (ru_maxrss)", fmt(f["peak"], "%.1f MiB"),
                  "library alone " + fmt(f["peak_library"], "%.1f MiB"))
        table.add("5", "  frames to the clients", fmt(f["frames"], "%.0f/s"), "sent %d/s" % (streams * 50))
    if len(figures) > 1:
        counts = "%d to %d" % (min(figures), max(figures))
        cpu = spread([f["cpu"] for f in figures.values()])
        kib = spread([adapter_kib(f) for f in figures.values()])
        kib_all = spread([f["kib"] for f in figures.values()])
        table.add("5", "  CPU per stream-second, %s streams: largest / smallest - 1" % counts, fmt(cpu, "%.3f"),
                  "", "", "<= 0.10", verdict(cpu is not None and cpu <= 0.1))
        share = spread([f["cpu"] - f["cpu_library"] for f in figures.values() if f["cpu"] and f["cpu_library"]])
        table.add("5", "  the adapter's share of it, %s streams: largest / smallest - 1" % counts, fmt(share, "%.3f"))
        table.add("5", "  the adapter's resident memory per stream, %s streams: largest / smallest - 1" % counts,
                  fmt(kib, "%.3f"), "", "", "<= 0.10", verdict(kib is not None and kib <= 0.1))
        table.add("5", "  the whole process's added memory per stream (the library's is fixed): the same",
                  fmt(kib_all, "%.3f"))


DOWNLOAD_COUNTS = (1, 2, 4, 8, 16)
DOWNLOAD_MODES = (("avi", "downloads into AVI files"), ("stream", "downloads into plain files"),
                  ("copy", "plain copies (read and write, 1 MiB)"))


def download_figures(values):
    """Per mode and count: aggregate MB per CPU second and per wall second
    (medians of the runs)."""
    figures = {}
    for mode, _ in DOWNLOAD_MODES:
        for count in DOWNLOAD_COUNTS:
            key = "download_%s_%d_" % (mode, count)
            rates_cpu, rates_wall = [], []
            for b, c, w in zip(values.get(key + "bytes", []), values.get(key + "cpu", []),
                               values.get(key + "wall", [])):
                if b and c and w and float(c) > 0 and float(w) > 0:
                    rates_cpu.append(float(b) / 1e6 / float(c))
                    rates_wall.append(float(b) / 1e6 / float(w))
            if rates_cpu:
                figures[(mode, count)] = (statistics.median(rates_cpu), statistics.median(rates_wall),
                                          len(rates_cpu))
    return figures


def cores():
    return os.cpu_count() or 1


def downloads(table, values):
    """Per count: MB per CPU second / per wall second, against the copies;
    then how the rates grow against one download's (the wall rate against
    as many times one's as there are downloads, up to the cores)."""
    figures = download_figures(values)
    if not figures:
        return
    n_cores = cores()
    for mode, label in DOWNLOAD_MODES:
        one = figures.get((mode, 1))
        copy_one = figures.get(("copy", 1))
        for count in DOWNLOAD_COUNTS:
            f = figures.get((mode, count))
            if not f or not one:
                continue
            copy = figures.get(("copy", count)) if mode != "copy" else None
            table.add("8", "%d %s at once: MB per CPU s / per wall s (median of %d runs)" % (count, label, f[2]),
                      "%.0f / %.0f" % (f[0], f[1]), ("copies %.0f / %.0f" % (copy[0], copy[1])) if copy else "",
                      ("%.2f / %.2f" % (f[0] / copy[0], f[1] / copy[1])) if copy else "")
            if count == 1:
                continue
            lanes = min(count, n_cores)
            wall = f[1] / (lanes * one[1])
            cpu = f[0] / one[0]
            copy_growth = ""
            if copy and copy_one:
                copy_growth = "copies %.2f / %.2f" % (copy[1] / (lanes * copy_one[1]), copy[0] / copy_one[0])
            goal = mode != "copy" and count <= n_cores
            table.add("8", "  growth: wall rate / (%d x one's), CPU rate / one's" % lanes, "%.2f / %.2f" % (wall, cpu),
                      copy_growth, "", ">= 0.80" if goal else "", verdict(wall >= 0.8) if goal else "")


def plots(results, values):
    """downloads.png and livestreams.png, drawn by gnuplot from data files
    written beside them."""
    written = []
    figures = download_figures(values)
    if figures:
        data = os.path.join(results, "downloads.dat")
        with open(data, "w") as f:
            f.write("# count  " + "  ".join("%s_cpu %s_wall" % (m, m) for m, _ in DOWNLOAD_MODES) +
                    "  linear_avi_wall linear_copy_wall\n")
            for count in DOWNLOAD_COUNTS:
                row = [str(count)]
                for mode, _ in DOWNLOAD_MODES:
                    fig = figures.get((mode, count))
                    row += ["%.1f" % fig[0], "%.1f" % fig[1]] if fig else ["NaN", "NaN"]
                for mode in ("avi", "copy"):
                    one = figures.get((mode, 1))
                    row.append("%.1f" % (min(count, cores()) * one[1]) if one else "NaN")
                f.write("  ".join(row) + "\n")
        script = """
set terminal pngcairo size 1100,460 font ",10"
set output '{out}'
set multiplot layout 1,2
set logscale x 2
set xtics (1, 2, 4, 8, 16)
set xrange [0.8:20]
set xlabel 'downloads (copies) at once'
set grid
set key top left
set title 'Aggregate MB per wall second'
plot '{dat}' using 1:3 with linespoints lw 2 title 'AVI downloads', \
     '' using 1:5 with linespoints lw 2 title 'plain downloads', \
     '' using 1:7 with linespoints lw 2 title 'plain copies', \
     '' using 1:8 with lines dt 2 title 'linear (AVI, up to the cores)', \
     '' using 1:9 with lines dt 3 title 'linear (copies)'
set title 'Aggregate MB per CPU second'
set yrange [0:*]
set key bottom left
plot '{dat}' using 1:2 with linespoints lw 2 title 'AVI downloads', \
     '' using 1:4 with linespoints lw 2 title 'plain downloads', \
     '' using 1:6 with linespoints lw 2 title 'plain copies'
unset multiplot
""".format(out=os.path.join(results, "downloads.png"), dat=data)
        written.append(("downloads.png", script))
    live = live_figures(results)
    if live:
        data = os.path.join(results, "livestreams.dat")
        with open(data, "w") as f:
            f.write("# streams cpu_adapter cpu_library kib_adapter kib_library kib_adapter_share\n")
            for streams, fig in sorted(live.items()):
                f.write("%d %s %s %s %s %s\n" % (streams, fmt(fig["cpu"], "%.4f"), fmt(fig["cpu_library"], "%.4f"),
                                                  fmt(fig["kib"], "%.1f"), fmt(fig["kib_library"], "%.1f"),
                                                  fmt(adapter_kib(fig), "%.1f")))
        script = """
set terminal pngcairo size 1100,460 font ",10"
set output '{out}'
set datafile missing '-'
set multiplot layout 1,2
set logscale x 2
set xtics (64, 128, 256)
set xrange [48:340]
set xlabel 'live streams at 4 Mbit/s'
set grid
set yrange [0:*]
set key bottom right
set title 'CPU ms per stream-second'
plot '{dat}' using 1:2 with linespoints lw 2 title 'through the adapter', \
     '' using 1:3 with linespoints lw 2 title 'library alone'
set title 'Resident memory added per stream (KiB)'
plot '{dat}' using 1:4 with linespoints lw 2 title 'through the adapter (whole process)', \
     '' using 1:5 with linespoints lw 2 title 'library alone', \
     '' using 1:6 with linespoints lw 2 title "the adapter's share"
unset multiplot
""".format(out=os.path.join(results, "livestreams.png"), dat=data)
        written.append(("livestreams.png", script))
    for name, script in written:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
        print(os.path.join(results, name))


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
    for arg, label in ((0, "TZ as found"), (1, "TZ=:/etc/localtime"), (2, "TZ=Europe/Berlin")):
        search = runs.get("BM_RecordSearch/%d/real_time" % arg)
        if not search:
            continue
        ms = search["real_time"] if search["time_unit"] == "ms" else None
        table.add("7", "record search, 10,000 files, %s: ms per search" % label, fmt(ms, "%.2f"),
                  "memcpy of its bytes " + (fmt(copy["cpu_time"], "%.3f") if copy else "-"),
                  fmt(ms / copy["cpu_time"] if ms and copy else None, "%.0f"), "<= 10 ms",
                  verdict(ms is not None and ms <= 10))
        conv = runs.get("BM_TimeConversions/%d/0" % arg)
        old = runs.get("BM_TimeConversions/%d/1" % arg)
        if conv:
            table.add("7", "  of which the 20,000 local-time conversions", "%.2f ms" % conv["cpu_time"],
                      ("one mktime each (FromNetFileTime) %.2f ms" % old["cpu_time"]) if old else "")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    results = sys.argv[1]
    values = load_comparisons(results)
    if "--plots" in sys.argv[2:]:
        plots(results, values)
        return
    table = Table()
    data_path(table, results)
    writers(table, results)
    pipeline(table, values)
    alaw(table, results, values)
    live_streams(table, results)
    allocations(table, results)
    record_search(table, results)
    downloads(table, values)
    print(table.markdown() if "--markdown" in sys.argv[2:] else table.text())


if __name__ == "__main__":
    main()
