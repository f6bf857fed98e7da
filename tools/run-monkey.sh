#!/usr/bin/env bash
# Monkey test: a few hundred sessions of random keys on the example data,
# run on the sanitizer build of riskfit without a terminal (keys on standard
# input). Each session must end by the end of its keys (status 3 and
# "riskfit: end of input") or by a stop of the program (status 0): never by
# a sanitizer report, a signal or a hang.
#
#   tools/run-monkey.sh                  sessions 1..300 (MONKEY_SESSIONS, MONKEY_FIRST_SEED)
#   tools/run-monkey.sh --replay SEED    one session again, its screens and messages shown
#   tools/run-monkey.sh --keys SEED      the keys of one session
#
# The keys of a session come from its seed alone, so a failure replays.
# The binary is build-sanitize/riskfit (MONKEY_BUILD_DIR to use another
# folder), configured as tools/run-tests.sh configures it when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${MONKEY_BUILD_DIR:-build-sanitize}
case "$build" in /*) ;; *) build=$root/$build ;; esac
riskfit=$build/riskfit
sessions=${MONKEY_SESSIONS:-300}
first=${MONKEY_FIRST_SEED:-1}
limit=${MONKEY_TIME_LIMIT:-20}
jobs=${MONKEY_JOBS:-$(nproc)}
crashes=$root/fuzz/crashes-found

# The keys of session SEED on standard output. Part of the sessions start
# with a valid start-up dialogue on one of the example data sets; then come
# menu choices and keys biased toward what the dialogues ask for.
generate_keys() {
  python3 - "$1" <<'EOF'
import random, sys

rng = random.Random(int(sys.argv[1]))
DATA = [
    ("STANFORD.DAT", ["ID", "TIME", "STATUS", "AGE", "T5"], "TIME", "STATUS"),
    ("KIDNEY.DAT", ["ID", "TIME", "STATUS", "AGE", "SEX", "DISEASE"], "TIME", "STATUS"),
    ("MYELOID.DAT", ["ID", "TRT", "SEX", "FUTIME", "DEATH", "CR", "TXTIME"], "FUTIME", "DEATH"),
]
FILES = [d[0] for d in DATA] + ["NOSUCH.DAT", "OUT.TXT", "DICT.DIC", "stanford.dat"]
ESCAPES = ["\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[2~", "\x1b[3~",
           "\x1b[5~", "\x1b[6~", "\x1bOP", "\x1b[15~", "\x1b[1;5C", "\x1b", "\x1b["]
# Everything printable but the path separators, so that no typed file
# name leaves the session's folder.
TEXT = "".join(chr(c) for c in range(32, 127) if chr(c) not in "/\\")

names = covariates = rng.choice(DATA)[1]
keys = []

def number():
    r = rng.random()
    if r < 0.6:
        return str(rng.randint(0, 15))
    if r < 0.8:
        return rng.choice(["-1", "0.5", ".", "1e3", "99", "9999", "40000", "-32768", "1.5e-3"])
    return "".join(rng.choice("0123456789-.eE+") for _ in range(rng.randint(1, 9)))

def model_line():
    # Mostly covariates only, so that most models get fitted.
    pool = covariates if rng.random() < 0.85 else names
    terms = []
    for _ in range(rng.randint(1, 4)):
        term = rng.choice(pool)
        if rng.random() < 0.3:
            term += "*" + rng.choice(["", " "]) + rng.choice(pool)
        terms.append(term)
    return " ".join(terms)

def token():
    r = rng.random()
    if r < 0.22: return number() + "\r"
    if r < 0.36: return "\r"
    if r < 0.46: return rng.choice("YNyn")
    if r < 0.58: return rng.choice(names) + "\r"
    if r < 0.63: return model_line() + "\r"
    if r < 0.72: return rng.choice(ESCAPES)
    if r < 0.77: return rng.choice(FILES) + "\r"
    if r < 0.84: return "".join(rng.choice(TEXT) for _ in range(rng.randint(1, 12))) + "\r"
    if r < 0.92: return rng.choice(" PSF12")
    if r < 0.96: return "\x08"
    return chr(rng.randint(1, 255))

def start_up():
    global names, covariates
    data = rng.choice(DATA)
    names = data[1]
    covariates = [n for n in names if n not in data[2:]]
    keys.append(data[0] + "\r")
    keys.append("\r" if rng.random() < 0.9 else "NOSUCH.DIC\r\r")
    keys.append(str(len(names)) + "\r" + "".join(n + "\r" for n in names) + "Y")
    keys.append(data[2] + "\r" + data[3] + "\r1\r")
    keys.append(rng.choice(["", "MONKEY ", "Session %d" % int(sys.argv[1])]) + "\r")
    keys.append(rng.choice(["S", "S", "S", "F", "P"]))
    if keys[-1] == "F":
        keys.append(rng.choice(["OUT.TXT", "REPORT.TXT", ""]) + "\r")

if rng.random() < 0.7:
    start_up()
    for _ in range(rng.randint(5, 60)):
        # Exit to DOS rarely, as it ends the session on N.
        item = rng.choice(list(range(1, 13)) * 3 + [13])
        keys.append(str(item) + "\r")
        if item == 12 and rng.random() < 0.7:
            start_up()
            continue
        # A model, and keys for the MORE prompts of its report.
        if item in (1, 2, 3) and rng.random() < 0.8:
            keys.append(model_line() + "\r" + " " * rng.randint(2, 10))
        for _ in range(rng.randint(0, 3 if item in (1, 2, 3) else 8)):
            keys.append(token())
else:
    if rng.random() < 0.5:
        keys.append(rng.choice(DATA)[0] + "\r")
    for _ in range(rng.randint(5, 120)):
        keys.append(token())

sys.stdout.buffer.write("".join(keys).encode("latin-1"))
EOF
}

# The keys as a printf format: printable ASCII as it is, the rest escaped.
printable_keys() {
  python3 -c 'import sys
for b in sys.stdin.buffer.read():
    sys.stdout.write(chr(b) if 32 <= b < 127 and chr(b) not in "\x27\\\\%" else "\\x%02x" % b)'
}

# Runs session SEED in a fresh copy of examples/; prints one line, and for a
# failure the keys, the messages and how to replay it. Status 0 when the
# session ended as it should.
run_session() {
  local seed=$1 verbose=${2:-}
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-monkey-XXXXXX")
  cp "$root/examples/"*.DAT "$dir/"
  generate_keys "$seed" > "$dir/keys"
  local status=0
  (cd "$dir" && env TMPDIR="$dir" RISKFIT_PRINT_COMMAND=true SHELL=/bin/true COMSPEC=/bin/true \
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    timeout -k 5 "$limit" "$riskfit" < keys > screens.txt 2> messages.txt) || status=$?
  local verdict=""
  if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ' "$dir/messages.txt"; then
    verdict="sanitizer report"
  elif [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    verdict="hang: still running after $limit s"
  elif [ "$status" -ge 128 ]; then
    verdict="killed by signal $((status - 128))"
  elif [ "$status" -eq 3 ]; then
    grep -q '^riskfit: end of input$' "$dir/messages.txt" || verdict="status 3 without \"riskfit: end of input\""
  elif [ "$status" -ne 0 ]; then
    verdict="status $status"
  fi
  if [ -n "$verbose" ]; then
    cat "$dir/screens.txt"
    cat "$dir/messages.txt" >&2
  fi
  if [ -z "$verdict" ]; then
    echo "session $seed: ok (status $status)"
    rm -rf "$dir"
    return 0
  fi
  mkdir -p "$crashes"
  cp "$dir/keys" "$crashes/monkey-$seed.keys"
  {
    echo "session $seed: FAILED, $verdict (status $status)"
    echo "  keys: $(printable_keys < "$dir/keys")"
    echo "  last messages:"
    tail -40 "$dir/messages.txt" | sed 's/^/    /'
    echo "  replay: tools/run-monkey.sh --replay $seed"
    echo "  or, in a copy of examples/: riskfit < $crashes/monkey-$seed.keys"
  }
  rm -rf "$dir"
  return 1
}

build_riskfit() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DRISKFIT_SANITIZE=ON -DRISKFIT_BENCHMARKS=OFF > /dev/null
  fi
  local log
  log=$(cmake --build "$build" -j"$(nproc)" --target riskfit 2>&1) || { echo "$log"; exit 1; }
}

case "${1:-}" in
--keys)
  generate_keys "$2"
  exit 0
  ;;
--replay)
  build_riskfit
  run_session "$2" verbose
  exit $?
  ;;
esac

build_riskfit
export -f generate_keys printable_keys run_session
export root riskfit limit crashes
echo "Monkey test: sessions $first..$((first + sessions - 1)) on $riskfit, $jobs at a time"
# The sessions' folders and reports live in one folder, gone at the end
# however the run ends.
work=$(mktemp -d "${TMPDIR:-/tmp}/riskfit-monkey-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
reports=$work/reports
mkdir "$reports"
export TMPDIR=$work
seq "$first" $((first + sessions - 1)) | xargs -P "$jobs" -I{} bash -c 'run_session {} > "$0/{}" 2>&1' "$reports" || true
ended=$(cat "$reports"/* | grep -c ': ok ' || true)
stops=$(cat "$reports"/* | grep -c ': ok (status 0)' || true)
failed=$(grep -l 'FAILED' "$reports"/* || true)
if [ -n "$failed" ]; then
  cat $failed
  echo "Monkey test: $(echo "$failed" | wc -l) of $sessions sessions FAILED"
  exit 1
fi
if [ "$ended" -ne "$sessions" ]; then
  cat "$reports"/*
  echo "Monkey test: only $ended of $sessions sessions reported"
  exit 1
fi
echo "Monkey test: $sessions sessions ended cleanly ($stops by a stop of the program, $((sessions - stops)) at the end of their keys)"
