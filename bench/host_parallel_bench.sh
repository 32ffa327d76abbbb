#!/usr/bin/env bash
# Scale benchmark: COUNT transfers at once from this machine (default 8),
# each q_vanto sending the 2002-line bench file to its own kova_sim on a pty
# at 9600 baud. Every transfer must finish within 1.05 x the wire limit;
# reports each one's device time and the processor time of all the tools.
#
# usage: bench/host_parallel_bench.sh [BUILD_DIR]   (default: build)
#   COUNT=N (default 8), RECORDS=N (default 2000), Q_VANTO=path (default BUILD_DIR/q_vanto)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
q_vanto=${Q_VANTO:-$build/q_vanto}
count=${COUNT:-8}
records=${RECORDS:-2000}
baud=9600
run_deadline=600

. "$root/bench/bench_lib.sh"

file="$work/bench.hex"
make_bench_file "$file" "$records" 16
limit=$(wire_limit "$baud")
load=$(cut -d' ' -f1-3 /proc/loadavg)

sims=()
for i in $(seq "$count"); do
  start_sim "$work/com$i" "$work/sim$i.out" --baud "$baud"
  sims+=("$sim_pid")
done
tools=()
for i in $(seq "$count"); do
  (measure_q_vanto "$work/q$i.time" "$run_deadline" "$work/com$i" "$file") &
  tools+=($!)
done
for pid in "${tools[@]}"; do wait "$pid"; done
devices=()
for i in $(seq "$count"); do
  stop_sim "${sims[$((i - 1))]}" "$work/sim$i.out"
  devices+=("$device_seconds")
done

echo "$count transfers at once, each $lines lines, $chars characters at $baud baud; load before: $load"
echo "wire limit: $limit s"
python3 - "$work" "$count" "$limit" "${devices[@]}" <<'PY'
import sys
work, count, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
devices = [float(d) for d in sys.argv[4:]]
cpu = wall = 0.0
for i in range(1, count + 1):
    w, u, s, m = open(f"{work}/q{i}.time").read().split()[-4:]
    cpu += float(u) + float(s)
    wall = max(wall, float(w))
print("device times: " + " ".join(f"{d:.2f}" for d in devices) + " s")
print(f"slowest / limit: {max(devices) / limit:.3f} (target <= 1.05)")
print(f"processor time of all {count} tools: {cpu:.2f} s in {wall:.1f} s ({100 * cpu / wall:.2f} % of one core)")
sys.exit(0 if max(devices) <= 1.05 * limit else 1)
PY
