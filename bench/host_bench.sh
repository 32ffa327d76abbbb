#!/usr/bin/env bash
# Wire-rate benchmark of the host tool: samples/program.hex to kova_sim on a
# pty at 9600 baud answering every line with DC1, then the same file sent by
# C-Kermit's TRANSMIT (waiting for DC1 after each line) to the same simulator.
#
# The wire limit counts every character on the line at 10 bits: each line
# with its CR, and one DC1 answer per line. "device" is kova_sim's own time
# from the first byte received to the last answer sent.
#
# usage: bench/host_bench.sh [BUILD_DIR]   (default: build; needs /usr/bin/time and kermit)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sample="$root/samples/program.hex"
baud=9600
bits_per_char=10
dc1=17
link_deadline_polls=100  # of 0.1 s
run_deadline=300         # seconds for one transfer

work=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill -TERM "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Lines and characters of the file as the tool sends it: text mode, the
# first line, then every whitespace-separated word, each with its CR.
read -r lines chars < <(python3 - "$root/tests" "$sample" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from expected_transfer import first_line_and_words, wire_bytes
first, words = first_line_and_words(sys.argv[2])
print(len(words) + 1, len(wire_bytes(first, words)))
EOF
)
limit=$(python3 -c "print(f'{($chars + $lines) * $bits_per_char / $baud:.3f}')")

start_sim() {
  rm -f "$work/com1"
  "$build/tools/kova_sim" --pty "$work/com1" --baud "$baud" --answer dc1 >"$work/sim.out" &
  sim=$!
  local polls=0
  until [ -e "$work/com1" ]; do
    polls=$((polls + 1))
    [ "$polls" -le "$link_deadline_polls" ] || { echo "kova_sim did not open its line" >&2; exit 1; }
    sleep 0.1
  done
}

# Stops the simulator and sets device_seconds; fails unless every line arrived.
stop_sim() {
  kill -TERM "$sim"
  wait "$sim" || true
  sim=""
  local summary
  summary=$(tail -n 1 "$work/sim.out")
  if [[ ! $summary =~ ^kova_sim:\ ([0-9]+)\ lines,\ ([0-9]+)\ bytes,\ ([0-9.]+)\ s$ ]] ||
     [ "${BASH_REMATCH[1]}" != "$lines" ] || [ "${BASH_REMATCH[2]}" != "$chars" ]; then
    echo "incomplete transfer: $summary (expected $lines lines, $chars bytes)" >&2
    exit 1
  fi
  device_seconds=${BASH_REMATCH[3]}
}

# Prints "wall user+sys peak_kb" of a command run under /usr/bin/time.
measure() {
  /usr/bin/time -o "$work/time" -f "%e %U %S %M" timeout "$run_deadline" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}

start_sim
# Not a terminal: the one input byte is the key that starts the transfer.
read -r q_wall q_cpu q_rss < <(measure sh -c 'printf x | Q_VANTO_COM1="$1" "$2" "$3"' sh \
                                      "$work/com1" "$build/q_vanto" "$sample")
stop_sim
q_device=$device_seconds

cat >"$work/transmit.ksc" <<EOF
set line $work/com1
set speed $baud
set carrier-watch off
set flow-control none
set transmit prompt $dc1
set transmit linefeed off
set transmit timeout 0
set transmit echo off
set exit hangup off
transmit $sample
exit
EOF
start_sim
read -r k_wall k_cpu k_rss < <(measure kermit -Y -B -C "take $work/transmit.ksc")
stop_sim
k_device=$device_seconds

row() {  # name device wall cpu rss
  python3 - "$@" "$limit" <<'EOF'
import sys
name, device, wall, cpu, rss, limit = sys.argv[1:]
print(f"{name:<16} {float(device):9.3f} s {float(device) / float(limit):9.3f} {float(wall):8.2f} s"
      f" {100 * float(cpu) / float(wall):8.1f} % {int(rss) / 1024:8.1f} MB")
EOF
}

echo "samples/program.hex: $lines lines, $chars characters sent, $lines DC1 answers"
echo "wire limit: ($chars + $lines) x $bits_per_char bits / $baud bit/s = $limit s"
echo
printf '%-16s %11s %9s %10s %10s %11s\n' "" "device" "/limit" "wall" "CPU/wall" "peak RSS"
row "q_vanto" "$q_device" "$q_wall" "$q_cpu" "$q_rss"
row "kermit TRANSMIT" "$k_device" "$k_wall" "$k_cpu" "$k_rss"
echo
echo "targets for q_vanto: device/limit <= 1.05, CPU/wall < 5 %, peak RSS < 4 MB"
