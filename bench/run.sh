#!/usr/bin/env bash
# Runs every benchmark in one go and prints one table of ratios (medians of repeated runs).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build} bash scripts/build.sh
build=${BUILD_DIR:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$OLDPWD/$build/bench/bench_bolsara" --benchmark_repetitions=${REPS:-7} \
    --benchmark_report_aggregates_only=true --benchmark_format=json >bench.json 2>/dev/null)

# A 15 000-entry ledger for the start-up figure, written by the program's own record encoder.
python3 - "$work/ledger" <<'PY'
import os, struct, sys
folder = sys.argv[1]; os.makedirs(folder)
with open(os.path.join(folder, "lendor.Bx"), "wb") as f:
    for n in range(1, 15001):
        desc = ("de entrada %d" % n).encode("cp1252").ljust(45, b" ")
        f.write(struct.pack("<d", 43831 + n // 250) + desc + struct.pack("<q", 10000) + b"C" + struct.pack("<q", n * 10000))
with open(os.path.join(folder, "quiral.Bx"), "wb") as f:
    f.write(struct.pack("<qq", 0, 15000 * 10000))
PY

# Each start is timed from outside as a whole process; /usr/bin/time -v gives its peak memory.
python3 - "$work" "$build/bench/bench_startup" "${STARTS:-11}" <<'PY'
import subprocess, sys, time, re, os
work, exe, starts = sys.argv[1], sys.argv[2], int(sys.argv[3])
for mode, args in (("empty", ["empty"]), ("label", ["label"]), ("ledger", ["ledger", os.path.join(work, "ledger")])):
    with open(os.path.join(work, mode + ".txt"), "w") as out:
        for _ in range(starts):
            begin = time.perf_counter()
            run = subprocess.run(["/usr/bin/time", "-v", exe] + args, capture_output=True, text=True)
            wall = time.perf_counter() - begin
            rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", run.stderr).group(1))
            if run.returncode != 0:
                sys.exit("bench_startup %s failed" % mode)
            out.write("%f %d\n" % (wall, rss))
PY

python3 - "$work" <<'PY'
import json, statistics, sys, os
work = sys.argv[1]
runs = json.load(open(os.path.join(work, "bench.json")))["benchmarks"]
median = {b["run_name"].split("/")[0]: b for b in runs if b.get("aggregate_name") == "median"}
def t(name):
    b = median[name]; scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b["time_unit"]]
    return b["real_time"] * scale
def ms(x): return "%.3f ms" % (x * 1e3)
rows = []
def row(what, a, b, ratio, target):
    rows.append((what, a, b, ratio, target))
roll, rollBase = t("BM_PostingIntoFullLedger"), t("BM_RollRecordByRecord")
row("posting into a full ledger vs record-by-record roll", ms(roll), ms(rollBase), "%.1fx faster" % (rollBase / roll), ">= 25x faster")
app, appBase = t("BM_PostingAppend"), t("BM_AppendAndFlush")
row("appending posting vs 70-byte append + flush", ms(app), ms(appBase), "%.2fx the floor" % (app / appBase), "<= 3x")
rep, repBase, floor = t("BM_Report"), t("BM_ReportRecordByRecord"), t("BM_ReadAndScanFloor")
row("report over 15 000 entries vs record-by-record", ms(rep), ms(repBase), "%.1fx faster" % (repBase / rep), ">= 40x faster")
row("report over 15 000 entries vs one read + bare scan", ms(rep), ms(floor), "%.2fx the floor" % (rep / floor), "<= 3x")
exp, expFloor = t("BM_Spreadsheet"), t("BM_SpreadsheetReadFloor")
row("spreadsheet of 15 000 + 100 000 history entries vs one read + bare scan", ms(exp), ms(expFloor),
    "%.2fx the floor" % (exp / expFloor), "<= %.2fx (the report's)" % (rep / floor))
row("(the same written to disk: temporary file, fsync, rename)", ms(t("BM_SpreadsheetToDisk")), "", "", "(no target)")
draw = median["BM_DrawLastPage"]
row("drawing the last page (15 000 entries)", ms(t("BM_DrawLastPage")), "%d bytes read" % draw.get("bytes_read_per_drawing", -1), "", "< 16 ms, <= 20 records")
def load(name):
    vals = [l.split() for l in open(os.path.join(work, name)) if l.strip()]
    return statistics.median(float(v[0]) for v in vals), statistics.median(int(v[1]) for v in vals)
(ew, em), (tw, tm), (lw, lm) = load("empty.txt"), load("label.txt"), load("ledger.txt")
row("start-up on 15 000 entries vs empty window (wall)", "%.3f s" % lw, "%.3f s" % ew, "%.2fx" % (lw / ew if ew else 0), "<= 1.5x")
row("(start-up on 15 000 entries vs a window with one label)", "%.3f s" % lw, "%.3f s" % tw, "%.2fx" % (lw / tw if tw else 0), "(no target)")
row("start-up on 15 000 entries vs empty window (peak memory)", "%.1f MiB" % (lm / 1024), "%.1f MiB" % (em / 1024), "+%.1f MiB" % ((lm - em) / 1024), "<= +10 MiB")
w = [max(len(r[i]) for r in rows + [("figure", "measured", "baseline", "ratio", "target")]) for i in range(5)]
fmt = "| " + " | ".join("%%-%ds" % x for x in w) + " |"
print(fmt % ("figure", "measured", "baseline", "ratio", "target"))
print("|" + "|".join("-" * (x + 2) for x in w) + "|")
for r in rows: print(fmt % r)
PY
