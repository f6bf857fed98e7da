#!/usr/bin/env python3
"""How the benchmark's cases scale with the cores.

Runs build-rel/riskfit_bench (or the one named by --bench) on 1, 2, ... threads,
each pinned to as many cores with taskset, in several interleaved rounds so
that a neighbour's load on a shared machine falls on every thread count
alike. Keeps the fastest repetition of each case and thread count (the one
least disturbed) and prints them with the speed-up over one thread.

    tools/bench-scaling.py [--threads 1,2,8] [--rounds 3] [--filter REGEX]
"""
import argparse
import json
import os
import subprocess
import sys


def run(bench, threads, bench_filter, repetitions):
    cores = ",".join(str(c) for c in range(threads))
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    command = ["taskset", "-c", cores, bench, "--benchmark_filter=" + bench_filter,
               "--benchmark_repetitions=%d" % repetitions, "--benchmark_format=json"]
    out = subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for case in json.loads(out)["benchmarks"]:
        if case.get("run_type") != "iteration":
            continue
        name = case["run_name"]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[case["time_unit"]]
        times.setdefault(name, []).append(case["real_time"] * scale)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build-rel/riskfit_bench")
    parser.add_argument("--threads", default="1,2,8")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--filter", default="LikelihoodPass|WholeFit|Forward")
    args = parser.parse_args()

    counts = [int(n) for n in args.threads.split(",")]
    available = len(os.sched_getaffinity(0))
    counts = [n for n in counts if n <= available]
    best = {}
    for _ in range(args.rounds):
        for n in counts:
            for name, times in run(args.bench, n, args.filter, args.repetitions).items():
                key = (name, n)
                best[key] = min([best.get(key, float("inf"))] + times)

    names = sorted({name for name, _ in best}, key=lambda name: list(best).index((name, counts[0])))
    width = max(len(name) for name in names)
    print("fastest of %d rounds x %d repetitions, ms (speed-up over 1 thread); %d cores here"
          % (args.rounds, args.repetitions, available))
    print("%-*s" % (width, "case") + "".join("%20s" % ("%d thread%s" % (n, "" if n == 1 else "s")) for n in counts))
    for name in names:
        base = best.get((name, 1))
        cells = []
        for n in counts:
            t = best[(name, n)]
            cells.append("%20s" % ("%.3f" % t if n == 1 or base is None else "%.3f (%.2fx)" % (t, base / t)))
        print("%-*s" % (width, name) + "".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
