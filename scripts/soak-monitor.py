#!/usr/bin/env python3
"""The operator and the observer of a soak run (started by scripts/soak).

Keeps the motor running by clicking the status button whenever the workbench says the motor is
idle or faulted (the button starts an idle motor and acknowledges a fault), samples the
workbench's CPU time and resident memory from /proc, and at the end prints one table comparing the
drive's counts, the workbench's counts and the CSV rows on disk. Exits 1 when a row the workbench
handed to the recording is missing from the CSV files, a silence was not recovered in time, or the
workbench died; 0 otherwise.
"""

import argparse
import glob
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import time

IDLE, FAULT_NOW, FAULT_OVER = 0, 10, 11
STATUS_BUTTON = (104, 310)  # in the 540 x 900 portrait window, the top-left round button
CLICK_SPACING_S = 3.0


def read_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime, stime


def rss_mib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def alive(pid):
    try:
        os.kill(pid, 0)
    except OSError:
        return False
    # A zombie has exited already.
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def find_window(pid):
    try:
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True, timeout=30, check=False).stdout
    except subprocess.TimeoutExpired:
        return None
    ids = out.split()
    return ids[0] if ids else None


def click(window, x, y):
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                   check=False, capture_output=True)


def csv_rows(folder):
    # The recordings, not the events files beside them.
    files = sorted(f for f in glob.glob(os.path.join(folder, "*.csv"))
                   if not f.endswith(".events.csv"))
    rows = 0
    for path in files:
        with open(path, "rb") as f:
            lines = f.read().split(b"\r\n")
        # The header first; a finished file ends with CR LF, so the last piece is empty.
        rows += sum(1 for line in lines[1:] if line)
    return rows, files


ANSI = re.compile(r"\x1b\[[0-9;]*m")
LINE = re.compile(r"^\[([VDIWE])\] TIME: \S+ (.*)$")


def warnings_by_text(log_path):
    counts = {}
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            for raw in f:
                m = LINE.match(ANSI.sub("", raw.rstrip("\n")))
                if not m or m.group(1) not in "WE":
                    continue
                # Numbers differ from line to line; the text is what tells the cause.
                text = re.sub(r"\d+", "#", m.group(2))[:110]
                key = (m.group(1), text)
                counts[key] = counts.get(key, 0) + 1
    except OSError:
        pass
    return sorted(counts.items(), key=lambda kv: -kv[1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--drive-pid", type=int, required=True)
    ap.add_argument("--seconds", type=float, required=True)
    ap.add_argument("--stats", required=True)
    ap.add_argument("--drive-stats", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--datalog", required=True)
    ap.add_argument("--silence", type=float, default=0)
    ap.add_argument("--table")
    ap.add_argument("--cli-pid", type=int, help="a rovanta-cli record beside the workbench")
    ap.add_argument("--idle", action="store_true", help="never click: the motor stays stopped")
    a = ap.parse_args()

    problems = []
    window = find_window(a.pid)
    if window is None:
        print("soak: the workbench showed no window", file=sys.stderr)
        return 1
    subprocess.run(["xdotool", "windowmove", window, "0", "0"], check=False)

    # The link first: up to 30 s.
    deadline = time.monotonic() + 30
    while True:
        s = read_json(a.stats)
        if s and s.get("link", {}).get("up"):
            break
        if time.monotonic() > deadline or not alive(a.pid):
            print("soak: no link to the virtual drive", file=sys.stderr)
            return 1
        time.sleep(0.2)

    start = time.monotonic()
    end = start + a.seconds
    cpu_start = cpu_seconds(a.pid)
    cli_start = cpu_seconds(a.cli_pid) if a.cli_pid and alive(a.cli_pid) else None
    rss = {}
    clicks = starts = acks = 0
    last_click = 0.0
    died = False
    while time.monotonic() < end:
        time.sleep(1.0)
        if not alive(a.pid):
            died = True
            break
        now = time.monotonic() - start
        s = read_json(a.stats) or {}
        state = s.get("motorState")
        if not a.idle and s.get("link", {}).get("up") and state in (IDLE, FAULT_NOW, FAULT_OVER) and \
                time.monotonic() - last_click > CLICK_SPACING_S:
            click(window, *STATUS_BUTTON)
            clicks += 1
            if state == IDLE:
                starts += 1
            else:
                acks += 1
            last_click = time.monotonic()
        for name, at in (("start", 10.0), ("middle", a.seconds / 2), ("end", a.seconds - 2)):
            if name not in rss and now >= min(at, a.seconds - 2):
                rss[name] = rss_mib(a.pid)
    wall = time.monotonic() - start
    cpu = (cpu_seconds(a.pid) - cpu_start) if not died else float("nan")
    cli_cpu = None
    if cli_start is not None and alive(a.cli_pid):
        cli_cpu = cpu_seconds(a.cli_pid) - cli_start
    elif a.cli_pid:
        problems.append("rovanta-cli record did not last the run")

    # The workbench quits by itself (--quit-after) and writes its last counts; then the drive is
    # asked for its own.
    deadline = time.monotonic() + 60
    while alive(a.pid) and time.monotonic() < deadline:
        time.sleep(0.2)
    if alive(a.pid):
        problems.append("the workbench did not quit when asked")
        os.kill(a.pid, signal.SIGTERM)
    try:
        _, code = os.waitpid(a.pid, os.WNOHANG)
    except ChildProcessError:
        code = 0  # not our child: the shell waits for it
    if died:
        problems.append("the workbench died during the run")
    before = os.path.getmtime(a.drive_stats) if os.path.exists(a.drive_stats) else 0
    os.kill(a.drive_pid, signal.SIGUSR1)
    for _ in range(50):
        if os.path.exists(a.drive_stats) and os.path.getmtime(a.drive_stats) != before:
            break
        time.sleep(0.1)

    w = read_json(a.stats) or {}
    d = read_json(a.drive_stats) or {}
    rows_on_disk, files = csv_rows(a.datalog)
    accepted = w.get("rowsAccepted", 0)
    missing = max(0, accepted - rows_on_disk)
    health = w.get("link", {})
    link = health.get("total", {})
    delivered = d.get("dataLogRecords", 0) - d.get("dataLogRecordsDropped", 0)

    lines = []
    add = lines.append
    add(f"soak over {wall:.0f} s (workbench up {w.get('uptimeS', 0):.0f} s)")
    add(f"{'':46}{'drive':>14}{'workbench':>14}")
    add(f"{'data-log records sent / decoded':46}{d.get('dataLogRecords', 0):>14}{w.get('recordsDecoded', 0):>14}")
    add(f"{'  of them dropped by the drive':46}{d.get('dataLogRecordsDropped', 0):>14}")
    add(f"{'  of them corrupted by the drive':46}{d.get('dataLogRecordsCorrupted', 0):>14}")
    add(f"{'  sent less dropped (reached the host)':46}{delivered:>14}")
    add(f"{'records charted':46}{'':>14}{w.get('recordsCharted', 0):>14}")
    add(f"{'rows handed to the recording':46}{'':>14}{accepted:>14}")
    add(f"{'rows dropped (no recording running)':46}{'':>14}{w.get('rowsDropped', 0):>14}")
    add(f"{'rows written (as the recorder counted)':46}{'':>14}{w.get('rowsWritten', 0):>14}")
    add(f"{'rows in the CSV files (' + str(len(files)) + ' files)':46}{'':>14}{rows_on_disk:>14}")
    add(f"{'ROWS RECEIVED BUT MISSING FROM THE CSV':46}{'':>14}{missing:>14}")
    add(f"{'silences / reconnects':46}{d.get('silences', 0):>14}{health.get('reconnects', 0):>14}")
    add(f"{'longest time without a link (s)':46}{'':>14}{health.get('longestDownS', 0):>14.2f}")
    add(f"{'header CRC failures / NACKs / time-outs':46}{'':>14}"
        f"{str(link.get('headerCrcFailures', 0)) + '/' + str(link.get('nacks', 0)) + '/' + str(link.get('responseTimeouts', 0)):>14}")
    add(f"{'payload waits given up / bad sizes':46}{'':>14}"
        f"{str(link.get('payloadWaitsGivenUp', 0)) + '/' + str(link.get('badPacketSizes', 0)):>14}")
    add(f"{'command round trip median / worst (ms)':46}{'':>14}"
        f"{health.get('roundTripMedianMs', 0):>6.1f} /{health.get('roundTripWorstMs', 0):>6.1f}")
    add(f"{'clicks: starts / fault acknowledgements':46}{'':>14}{str(starts) + '/' + str(acks):>14}")
    add(f"{'workbench CPU, share of one core':46}{'':>14}{100 * cpu / wall if wall else 0:>13.1f}%")
    if cli_cpu is not None and wall:
        add(f"{'rovanta-cli record beside it, share of one core':46}{'':>14}{100 * cli_cpu / wall:>13.1f}%")
        ratio = cpu / cli_cpu if cli_cpu > 0 else float("inf")
        add(f"{'workbench CPU / rovanta-cli CPU':46}{'':>14}{ratio:>13.2f}x")
    add(f"{'resident memory start / middle / end (MiB)':46}{'':>14}"
        f"{rss.get('start', 0):.0f} / {rss.get('middle', 0):.0f} / {rss.get('end', 0):.0f}")
    add(f"{'chart redraws, median / 99th percentile (ms)':46}{w.get('chartRedraws', 0):>14}"
        f"{w.get('chartRedrawMedianMs', 0):>6.2f} /{w.get('chartRedrawP99Ms', 0):>6.2f}")
    warnings = warnings_by_text(a.log)
    add("debug log warnings and errors, by text:" + ("" if warnings else " none"))
    for (level, text), count in warnings[:25]:
        add(f"  {count:>7}  [{level}] {text}")

    if missing:
        problems.append(f"{missing} rows the workbench received are missing from the CSV files")
    # rowsWritten is the recorder's own count when the workbench wrote its last counts; rows still
    # queued for the disk then are written before the program ends, so the files on disk are what
    # decides.
    if a.silence > 0 and health.get("longestDownS", 0) > a.silence + 5:
        problems.append(f"a silence of {a.silence:.0f} s took {health.get('longestDownS'):.1f} s to recover")
    if d.get("silences", 0) and health.get("reconnects", 0) < d.get("silences", 0):
        problems.append(f"{d.get('silences')} silences but {health.get('reconnects', 0)} reconnects")
    if not w:
        problems.append("the workbench wrote no counts")
    rss_mid, rss_end = rss.get("middle", 0), rss.get("end", 0)
    if rss_mid and rss_end > rss_mid * 1.10:
        add(f"note: resident memory grew {100 * (rss_end / rss_mid - 1):.0f} % from the middle to the end")
    for p in problems:
        add("FAILED: " + p)
    add("soak: " + ("passed" if not problems else "failed"))
    text = "\n".join(lines)
    print(text)
    if a.table:
        with open(a.table, "w", encoding="utf-8") as f:
            f.write(text + "\n")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
