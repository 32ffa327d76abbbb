#!/usr/bin/env bash
# Size benchmark: files of 10,000 and 100,000 one-byte records sent by
# q_vanto to kova_sim on a pty answering at once (no simulated rate), so
# the time is the tool's own: one 500 us tick per character at least.
# Reports wall time per record (linear: the same for both) and peak RSS
# (flat: the same for both).
#
# usage: bench/host_large_bench.sh [BUILD_DIR]   (default: build)
#   SIZES="N ..." (default "10000 100000"), Q_VANTO=path (default BUILD_DIR/q_vanto)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
q_vanto=${Q_VANTO:-$build/q_vanto}
sizes=${SIZES:-10000 100000}
run_deadline=3600

. "$root/bench/bench_lib.sh"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%9s %8s %10s %9s %12s %9s %9s\n' records lines characters wall "us/record" CPU "peak RSS"
for records in $sizes; do
  file="$work/r$records.hex"
  make_bench_file "$file" "$records" 1
  start_sim "$work/com1" "$work/sim.out"
  measure_q_vanto "$work/time" "$run_deadline" "$work/com1" "$file"
  stop_sim "$sim_pid" "$work/sim.out"
  read -r wall user sys rss <"$work/time"
  python3 -c "
w, c = $wall, $user + $sys
print(f'{$records:9d} {$lines:8d} {$chars:10d} {w:8.1f}s {1e6 * w / $records:12.0f} {c:8.2f}s {$rss / 1024:8.1f}MB')"
done
