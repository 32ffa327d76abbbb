# Shared by the host benchmarks (sourced): a work folder removed at exit,
# a bench file, the wire limit, kova_sim on a pty, a measured command, the
# peer's script, interleaved runs.
# Needs $root and $build ($q_vanto for measure_q_vanto).

work=$(mktemp -d)
running_sims=()
cleanup() {
  for pid in "${running_sims[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

bits_per_char=10
dc1=17
link_deadline_polls=100  # of 0.1 s

# Sets lines and chars to what the tool sends of FILE (text mode: the first
# line, then every whitespace-separated word, each with its CR).
count_wire() {  # FILE
  read -r lines chars < <(python3 - "$root/tests" "$1" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from expected_transfer import first_line_and_words, wire_bytes
first, words = first_line_and_words(sys.argv[2])
print(len(words) + 1, len(wire_bytes(first, words)))
EOF
)
}

# Writes FILE with RECORDS data records of SIZE bytes, and counts it.
make_bench_file() {  # FILE RECORDS SIZE
  python3 "$root/tools/make_sample.py" --records "$2" --record-size "$3" "$1"
  count_wire "$1"
}

# Every character on the line at 10 bits: each line with its CR, one DC1 per line.
wire_limit() {  # BAUD
  python3 -c "print(f'{($chars + $lines) * $bits_per_char / $1:.3f}')"
}

# kova_sim answering DC1 on a pty linked at LINK; its pid in sim_pid.
start_sim() {  # LINK SUMMARY [kova_sim options]
  local link=$1 summary=$2
  shift 2
  rm -f "$link"
  "$build/tools/kova_sim" --pty "$link" --answer dc1 "$@" >"$summary" &
  sim_pid=$!
  running_sims+=("$sim_pid")
  local polls=0
  until [ -e "$link" ]; do
    polls=$((polls + 1))
    [ "$polls" -le "$link_deadline_polls" ] || { echo "kova_sim did not open its line" >&2; exit 1; }
    sleep 0.1
  done
}

# Stops kova_sim PID; sets device_seconds; fails unless every line arrived.
stop_sim() {  # PID SUMMARY
  kill -TERM "$1"
  wait "$1" || true
  local pid still=()
  for pid in "${running_sims[@]}"; do [ "$pid" = "$1" ] || still+=("$pid"); done
  running_sims=("${still[@]}")
  local summary
  summary=$(tail -n 1 "$2")
  if [[ ! $summary =~ ^kova_sim:\ ([0-9]+)\ lines,\ ([0-9]+)\ bytes,\ ([0-9.]+)\ s$ ]] ||
     [ "${BASH_REMATCH[1]}" != "$lines" ] || [ "${BASH_REMATCH[2]}" != "$chars" ]; then
    echo "incomplete transfer: $summary (expected $lines lines, $chars bytes)" >&2
    exit 1
  fi
  device_seconds=${BASH_REMATCH[3]}
}

# The tool sending FILE to the device at LINK, measured. Not a terminal:
# the one input byte is the key that starts the transfer.
measure_q_vanto() {  # TIME_FILE DEADLINE LINK FILE
  measure "$1" "$2" sh -c 'printf x | Q_VANTO_COM1="$1" "$2" "$3"' sh "$3" "$q_vanto" "$4"
}

# Runs a command under /usr/bin/time with a deadline; its figures in TIME_FILE
# as "wall user sys peak_kb".
measure() {  # TIME_FILE DEADLINE command...
  local time_file=$1 deadline=$2
  shift 2
  /usr/bin/time -o "$time_file" -f "%e %U %S %M" timeout "$deadline" "$@" >/dev/null 2>"$time_file.err" ||
    { echo "failed: $*" >&2; cat "$time_file.err" >&2; exit 1; }
}

# one_run NAME RUN (the caller's) for each NAME in turn, $runs times; the
# load average before them in $load.
interleaved_runs() {  # NAME...
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  local run name
  for run in $(seq "$runs"); do
    for name in "$@"; do one_run "$name" "$run"; done
  done
}

# The report's head after interleaved_runs: the wire limit and how the
# medians were made.
print_wire_limit_and_runs() {  # BAUD
  echo "wire limit: ($chars + $lines) x $bits_per_char bits / $1 bit/s = $limit s"
  echo "medians of $runs runs each, interleaved; load before: $load"
  echo
}

# C-Kermit's TRANSMIT of FILE to the device at LINK, waiting for DC1 after
# each line, as a script for `kermit -Y -B -C "take KSC"`.
write_kermit_script() {  # KSC LINK BAUD FILE
  cat >"$1" <<KSC
set line $2
set speed $3
set carrier-watch off
set flow-control none
set transmit prompt $dc1
set transmit linefeed off
set transmit timeout 0
set transmit echo off
set exit hangup off
transmit $4
exit
KSC
}
