#!/usr/bin/env bash
# Wire-rate benchmark of the page beside the host tool, in one run:
# samples/program.hex to kova_sim on a pty at 9600 baud answering every line
# with DC1, by the page in headless Chromium (the pty as its serial port, as
# in the tests: tests/web/browser.py, as root) and by q_vanto, each on a
# fresh simulator, interleaved, RUNS times each; the medians are reported.
#
# transfer: kova_sim's own time from the first byte received to the last
# answer sent; the wire limit counts every character on the line at 10 bits
# (each line with its CR, one DC1 per line). turnaround: from a DC1 handed
# to the kernel to the next line's first byte read by the simulator.
#
# usage: bench/web_bench.sh [BUILD_DIR]   (default: build)
#   RUNS=N (default 3); needs root and Chromium (scripts/install-packages.sh --tests)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
q_vanto=$build/q_vanto
page=$build/web/page
runs=${RUNS:-3}
sample="$root/samples/program.hex"
baud=9600
run_deadline=300  # seconds for one transfer

. "$root/bench/bench_lib.sh"

[ "$(id -u)" -eq 0 ] || { echo "the page's runs need root (a mount namespace for Chromium)" >&2; exit 1; }
count_wire "$sample"
limit=$(wire_limit "$baud")

one_run() {  # NAME RUN
  local name=$1 run=$2
  start_sim "$work/com1" "$work/sim.out" --baud "$baud" --turnaround "$work/$name.$run.turn"
  if [ "$name" = q_vanto ]; then
    measure_q_vanto "$work/$name.$run.time" "$run_deadline" "$work/com1" "$sample"
  else
    timeout "$run_deadline" python3 "$root/tests/web/browser.py" "$page" "$(readlink -f "$work/com1")" "$sample" \
      "$run_deadline" >/dev/null || { echo "the page's transfer failed" >&2; exit 1; }
  fi
  stop_sim "$sim_pid" "$work/sim.out"
  echo "$device_seconds" >"$work/$name.$run.device"
}

interleaved_runs page q_vanto

echo "samples/program.hex: $lines lines, $chars characters sent, $lines DC1 answers, $baud baud"
print_wire_limit_and_runs "$baud"
python3 "$root/bench/transfer_figures.py" "$work" "$runs" "$limit" "<= 1.02" "page=page (Chromium)" q_vanto=q_vanto
