#!/usr/bin/env bash
# Wire-rate benchmark of the page beside the host tool, in one run:
# samples/program.hex to kova_sim on a pty at 9600 baud answering every line
# with DC1, by the page in headless Chromium (the pty as its serial port, as
# in the tests: tests/web/browser.py, as root) and by q_vanto, each on a
# fresh simulator, interleaved, RUNS times each; the medians are reported.
# A third sender, the bare page (bench/bare_page), sends the same lines with
# nothing but Web Serial calls: the least that the browser's own path from
# the port to a page and back costs, against which the page's figures are
# read.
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

# The bare page's folder, with the lines as the tool sends them.
bare_page=$work/bare_page
mkdir "$bare_page"
cp "$root"/bench/bare_page/* "$bare_page"
python3 - "$root/tests" "$sample" >"$bare_page/lines.txt" <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from expected_transfer import first_line_and_words
first, words = first_line_and_words(sys.argv[2])
sys.stdout.buffer.write(b"".join(line + b"\n" for line in [first] + words))
EOF

one_run() {  # NAME RUN
  local name=$1 run=$2
  start_sim "$work/com1" "$work/sim.out" --baud "$baud" --turnaround "$work/$name.$run.turn"
  local pty
  pty=$(readlink -f "$work/com1")
  case $name in
    q_vanto) measure_q_vanto "$work/$name.$run.time" "$run_deadline" "$work/com1" "$sample" ;;
    page) timeout "$run_deadline" python3 "$root/tests/web/browser.py" "$page" "$pty" "$sample" "$run_deadline" \
            >/dev/null || { echo "the page's transfer failed" >&2; exit 1; } ;;
    bare) timeout "$run_deadline" python3 "$root/tests/web/browser.py" --bare "$bare_page" "$pty" "$run_deadline" \
            >/dev/null || { echo "the bare page's transfer failed" >&2; exit 1; } ;;
  esac
  stop_sim "$sim_pid" "$work/sim.out"
  echo "$device_seconds" >"$work/$name.$run.device"
}

interleaved_runs page q_vanto bare

echo "samples/program.hex: $lines lines, $chars characters sent, $lines DC1 answers, $baud baud"
print_wire_limit_and_runs "$baud"
python3 "$root/bench/transfer_figures.py" "$work" "$runs" "$limit" "<= 1.02" "page=page (Chromium)" q_vanto=q_vanto \
  "bare=bare page"
