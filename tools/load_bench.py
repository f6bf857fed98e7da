#!/usr/bin/env python3
"""The load of a registry data file: a riskfit session from its start to the
main menu against data.table's fread of the same file, in interleaved rounds.

Each round runs, in turn: riskfit on one core (RISKFIT_THREADS=1, taskset to
the idlest core), fread on that core with one thread, riskfit with its
default threads and fread with as many threads as there are processors (both
unpinned), and riskfit with RISKFIT_THREADS=n pinned to the n idlest cores
for each n of --threads. It prints the median of each over the rounds, the
ratios the load's goals are stated in, and the scaling over one thread.

riskfit's time runs from its start to the first output of the main menu's
prompt ("Enter choice?"). Into a pipe a screen goes out whole when the next
one begins or the program ends, so with keys that leave at once (13, N) the
menu's screen goes out as the session ends: the time is that of the whole
session but for the process's own end (its memory given back), which is
printed beside it (start to exit). The fit's threads are started and its
work area taken (where the free memory holds it twice) as the menu waits,
both inside these times; on a terminal the menu is shown before them.
fread's time is its own, timed inside R (tools/registry_fread.R), without
R's start.

    tools/load_bench.py --riskfit build-rel/riskfit --data REGISTRY.DAT --keys load.keys
        [--records 1000000] [--rounds 7] [--threads 1,2,4,8,15] [--cores 3,7,...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

MENU_PROMPT = b"Enter choice?"


def idle_cores(count):
    """The processors least busy over half a second, idlest first."""
    def sample():
        times = {}
        with open("/proc/stat") as stat:
            for line in stat:
                fields = line.split()
                if fields[0].startswith("cpu") and fields[0] != "cpu":
                    values = [int(v) for v in fields[1:]]
                    times[int(fields[0][3:])] = (values[3] + values[4], sum(values))
        return times
    before = sample()
    time.sleep(0.5)
    after = sample()
    allowed = os.sched_getaffinity(0)
    idle = []
    for cpu, (idle_after, total_after) in after.items():
        if cpu not in allowed or cpu not in before:
            continue
        idle_before, total_before = before[cpu]
        spent = max(total_after - total_before, 1)
        idle.append(((idle_after - idle_before) / spent, cpu))
    idle.sort(reverse=True)
    return [cpu for _, cpu in idle[:count]], [fraction for fraction, _ in idle[:count]]


def session_to_menu(command, keys, env):
    """Seconds from the start of the session to its first main-menu prompt,
    and to the end of the process."""
    start = time.perf_counter()
    with open(keys, "rb") as stdin:
        process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE, env=env)
        seen = None
        tail = b""
        while True:
            chunk = os.read(process.stdout.fileno(), 1 << 16)
            if not chunk:
                break
            if seen is None:
                tail = (tail + chunk)[-4096:]
                if MENU_PROMPT in tail:
                    seen = time.perf_counter() - start
        process.wait()
    ended = time.perf_counter() - start
    if seen is None:
        sys.exit("load_bench: the session never reached the main menu: %s" % " ".join(command))
    return seen, ended


def fread(script, data, threads, pin):
    command = (["taskset", "-c", pin] if pin else []) + ["Rscript", script, data, str(threads)]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()
    return float(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--riskfit", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--threads", default="1,2,4,8,15")
    parser.add_argument("--cores", default="", help="the cores to pin to, idlest first (default: probed)")
    parser.add_argument("--no-r", action="store_true", help="leave fread out")
    args = parser.parse_args()

    processors = len(os.sched_getaffinity(0))
    counts = [int(n) for n in args.threads.split(",") if 0 < int(n) <= processors]
    if args.cores:
        cores = [int(c) for c in args.cores.split(",")]
    else:
        cores, idle = idle_cores(max(counts + [1]))
        print("cores, idlest first: %s (idle %s over 0.5 s)"
              % (",".join(map(str, cores)), " ".join("%.2f" % f for f in idle)))
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registry_fread.R")
    program = [os.path.abspath(args.riskfit), "--max-records", str(args.records)]

    def riskfit(threads, pinned):
        env = dict(os.environ)
        env.pop("RISKFIT_THREADS", None)
        if threads:
            env["RISKFIT_THREADS"] = str(threads)
        command = (["taskset", "-c", ",".join(map(str, cores[:pinned]))] if pinned else []) + program
        return session_to_menu(command, args.keys, env)

    def fread_case(threads, pin):
        return fread(script, args.data, threads, pin), None

    cases = [("riskfit, one core", lambda: riskfit(1, 1))]
    if not args.no_r:
        cases.append(("fread, one thread", lambda: fread_case(1, str(cores[0]))))
    cases.append(("riskfit, default threads", lambda: riskfit(0, 0)))
    if not args.no_r:
        cases.append(("fread, %d threads" % processors, lambda: fread_case(processors, "")))
    for n in counts:
        cases.append(("riskfit, RISKFIT_THREADS=%d on %d cores" % (n, n), lambda n=n: riskfit(n, n)))

    times = {name: [] for name, _ in cases}
    whole = {name: [] for name, _ in cases}
    for _ in range(args.rounds):
        for name, run in cases:
            seconds, ended = run()
            times[name].append(seconds)
            if ended is not None:
                whole[name].append(ended)
    median = {name: statistics.median(values) for name, values in times.items()}

    print("%s, %.1f MB, medians of %d interleaved rounds (seconds)"
          % (os.path.basename(args.data), os.path.getsize(args.data) / 1e6, args.rounds))
    for name, _ in cases:
        print("  %-44s %7.3f   (%s)" % (name, median[name], " ".join("%.3f" % t for t in times[name])))
    print("the whole sessions, start to exit:")
    for name, _ in cases:
        if whole[name]:
            print("  %-44s %7.3f   (%s)" % (name, statistics.median(whole[name]),
                                           " ".join("%.3f" % t for t in whole[name])))
    if not args.no_r:
        print("  fread one thread / riskfit one core          %7.2fx   (goal at least 2)"
              % (median["fread, one thread"] / median["riskfit, one core"]))
        print("  fread all / riskfit default threads          %7.2fx   (goal at least 1.5)"
              % (median["fread, %d threads" % processors] / median["riskfit, default threads"]))
    one = median.get("riskfit, RISKFIT_THREADS=1 on 1 cores")
    if one:
        print("  scaling over one thread: " + "  ".join(
            "%d: %.2fx" % (n, one / median["riskfit, RISKFIT_THREADS=%d on %d cores" % (n, n)]) for n in counts))


if __name__ == "__main__":
    main()
