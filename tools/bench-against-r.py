#!/usr/bin/env python3
"""riskfit's fits and forward addition against R's survival package, timed
in one run on this machine.

  - A fit of 60 terms on 16000 records with distinct times, from the menu:
    sessions with ten fits and with none (and with one, for the first fit
    of a session), the time per fit by their difference; against R's
    coxph.fit (Breslow) on the same values, in single precision as riskfit
    stores them.
  - The forward addition of 40 candidates on the data set of
    tools/forward_data.h (16000 records): a session with it and one
    without; against R's loop of likelihood-ratio entries with coxph.fit
    for each candidate (Breslow, default control: tools/registry_bench.R's
    forward task on these 42 columns), and against the loop of
    tools/forward_order_reference.R (coxph with its tight control; the
    script itself, timed inside R, its reading of the data file taken off).

Each on one core (taskset -c CORE) and on all; the sessions taken in turn
in interleaved rounds, each difference the median of its differences
within a round (R: the median of coxph.fit alone, inside R; each forward
loop runs three times, the median taken).
Needs a Release build with the targets riskfit and forward_data, python3,
and R with the survival package (r-base-core, r-cran-survival).

    tools/bench-against-r.py [--build build-rel] [--rounds 15] [--core 0]
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

FIT_TERMS = 60
FIT_RECORDS = 16000


def write_fit_data(path):
    """16000 records, TIME distinct, STATUS, V1..V60 with 3 decimals."""
    state = 20261224

    def uniform():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return ((state >> 11) + 0.5) / 9007199254740992.0

    with open(path, "w") as out:
        out.write("TIME,STATUS," + ",".join("V%d" % j for j in range(1, FIT_TERMS + 1)) + "\n")
        for _ in range(FIT_RECORDS):
            values, eta = [], 0.0
            for j in range(FIT_TERMS):
                z = math.sqrt(-2 * math.log(uniform())) * math.cos(2 * math.pi * uniform())
                values.append(round(z, 3))
                eta += (0.05 if j % 2 else -0.03) * values[-1]
            t = -math.log(uniform()) * math.exp(-eta) * 1000
            status = 1 if uniform() < 0.7 else 0
            out.write("%.9g,%d," % (t, status) + ",".join("%g" % x for x in values) + "\n")


def sessions_seconds(binary, sessions, folder, cores, rounds):
    """The wall-clock times of each session without a terminal, a list of
    one a round, the sessions taken in turn in every round, so that a slow
    spell of a shared machine falls on all of them alike."""
    command = (["taskset", "-c", cores] if cores else []) + [binary]
    times = {name: [] for name in sessions}
    for _ in range(rounds):
        for name, keys in sessions.items():
            start = time.perf_counter()
            run = subprocess.run(command, input=keys.encode(), cwd=folder, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE)
            elapsed = time.perf_counter() - start
            if run.returncode != 0:
                sys.exit("riskfit ended with status %d: %s" % (run.returncode, run.stderr.decode()))
            times[name].append(elapsed)
    return times


def difference(times, longer, shorter, fits=1):
    """The median over the rounds of the difference of two sessions of the
    same round, a fit's share of it: a slow spell that falls on one round
    then shifts both sides of its difference, not one."""
    return statistics.median((a - b) / fits for a, b in zip(times[longer], times[shorter]))


def r_seconds(script, folder, cores):
    command = ([ "taskset", "-c", cores] if cores else []) + ["Rscript", "-e", script]
    run = subprocess.run(command, cwd=folder, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("R failed: " + run.stderr)
    return float(run.stdout.split()[-1])


R_FIT = r"""
suppressMessages(library(survival))
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
d <- matrix(f32(scan("BENCH.DAT", quiet = TRUE)), ncol = %(columns)d, byrow = TRUE)
y <- Surv(d[, 1], d[, 2] == 1)
x <- d[, -(1:2)]
times <- numeric(0)
for (k in 1:%(rounds)d) {
  t <- system.time(fit <- coxph.fit(x, y, strata = NULL, offset = NULL, init = NULL,
                                    control = coxph.control(), weights = NULL, method = "breslow",
                                    rownames = NULL))[["elapsed"]]
  times <- c(times, t)
}
cat(median(times), "\n")
"""

# The reference script itself, its writing of the order into the
# temporary folder; the time of its scan of the data file taken off.
R_FORWARD = r"""
f32 <- function(x) readBin(writeBin(as.double(x), raw(), size = 4), "double", size = 4, n = length(x))
reading <- system.time(matrix(f32(scan("FORWARD.DAT", quiet = TRUE)), ncol = 42, byrow = TRUE))[["elapsed"]]
commandArgs <- function(trailingOnly = TRUE) "FORWARD.DAT"
elapsed <- system.time(source("%(script)s"))[["elapsed"]]
cat(length(entered), elapsed - reading, "\n")
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-rel")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--core", default="0", help="the processor of the one-core runs (pick an idle one)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    riskfit = os.path.join(build, "riskfit")
    all_cores = len(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory(prefix="riskfit-against-r-") as folder:
        write_fit_data(os.path.join(folder, "bench.csv"))
        subprocess.run([riskfit, "--import", "bench.csv", "--time", "TIME", "--status", "STATUS", "--output",
                        "BENCH", "--allow-rounding"], cwd=folder, check=True, capture_output=True)
        subprocess.run([os.path.join(build, "forward_data"), "FORWARD.DAT"], cwd=folder, check=True)

        start = "BENCH.DAT\rBENCH.DIC\rTIME\rSTATUS\r1\r\rS"
        model = " ".join("V%d" % j for j in range(1, FIT_TERMS + 1))
        fit = "1\r" + model + "\r" + "x" * 8
        names = "".join("X%02d\r" % j for j in range(1, 41))
        forward_start = "FORWARD.DAT\r\r42\rTIME\rSTATUS\r" + names + "YTIME\rSTATUS\r1\r\rS"
        forward = "3\r2" + " ".join("X%02d" % j for j in range(1, 41)) + "\r" + "x" * 200
        end = "13\rN"

        print("riskfit: %s; %d cores; medians of %d interleaved rounds" % (riskfit, all_cores, args.rounds))
        r_fit = r_seconds(R_FIT % {"columns": FIT_TERMS + 2, "rounds": args.rounds}, folder, args.core)
        os.makedirs(os.path.join(folder, "tests", "modelbuilding", "fixtures"))
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "forward_order_reference.R")
        # The coxph.fit loop is registry_bench.R's, on the 42 columns here.
        tools = os.path.dirname(os.path.abspath(__file__))
        loops = {"coxph.fit": [], "coxph": []}
        for _ in range(3):
            run = subprocess.run(["taskset", "-c", args.core, "Rscript", os.path.join(tools, "registry_bench.R"),
                                  "forward", "FORWARD.DAT", "42"], cwd=folder, capture_output=True, text=True,
                                 check=True)
            loops["coxph.fit"].append(float(run.stdout.split("forward")[1].split()[0]))
            run = subprocess.run(["taskset", "-c", args.core, "Rscript", "-e", R_FORWARD % {"script": script}],
                                 cwd=folder, capture_output=True, text=True, check=True)
            entered, seconds = run.stdout.split()[-2], float(run.stdout.split()[-1])
            loops["coxph"].append(seconds)
        r_forward_fit, r_forward = statistics.median(loops["coxph.fit"]), statistics.median(loops["coxph"])
        print("R coxph.fit, 60 terms, 16000 records, one core: %.3f s" % r_fit)
        print("R forward loop (coxph.fit, default control), 40 candidates, one core: %.3f s" % r_forward_fit)
        print("R forward loop (coxph, tight control), 40 candidates, %s entered, one core: %.3f s" %
              (entered, r_forward))

        for label, cores in (("one core", args.core), ("all %d cores" % all_cores, None)):
            t = sessions_seconds(riskfit, {"none": start + end, "one": start + fit + end,
                                           "ten": start + fit * 10 + end, "base": forward_start + end,
                                           "forward": forward_start + forward + end},
                                 folder, cores, args.rounds)
            later = difference(t, "ten", "one", 9)
            first = difference(t, "one", "none")
            per_fit = difference(t, "ten", "none", 10)
            print("riskfit %s: fit %.2f ms (%.1fx R); first fit %.2f ms, later ones %.2f ms (%.2fx)" %
                  (label, per_fit * 1e3, r_fit / per_fit, first * 1e3, later * 1e3, first / later))
            addition = difference(t, "forward", "base")
            print("riskfit %s: forward addition %.1f ms (%.1fx R's coxph.fit loop, %.1fx its coxph loop)" %
                  (label, addition * 1e3, r_forward_fit / addition, r_forward / addition))

if __name__ == "__main__":
    main()
