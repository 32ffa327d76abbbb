#!/usr/bin/env bash
# Wire-rate benchmark of the host tool beside its peer, in one run: a file
# of 2000 16-byte records (2002 lines) sent to kova_sim on a pty at 9600
# baud answering every line with DC1, by q_vanto and by C-Kermit's TRANSMIT
# (waiting for DC1 after each line), each on a fresh simulator, interleaved,
# RUNS times each; the medians are reported.
#
# device: kova_sim's own time from the first byte received to the last
# answer sent; the wire limit counts every character on the line at 10 bits
# (each line with its CR, one DC1 per line). turnaround: from a DC1 handed
# to the kernel to the next line's first byte read by the simulator. CPU:
# user + system time of the sender.
#
# usage: bench/host_bench.sh [BUILD_DIR]   (default: build)
#   RUNS=N (default 3), RECORDS=N (default 2000), Q_VANTO=path (default BUILD_DIR/q_vanto)
#   needs /usr/bin/time and kermit (scripts/install-packages.sh --tests)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
q_vanto=${Q_VANTO:-$build/q_vanto}
runs=${RUNS:-3}
records=${RECORDS:-2000}
baud=9600
run_deadline=600  # seconds for one transfer

. "$root/bench/bench_lib.sh"

file="$work/bench.hex"
make_bench_file "$file" "$records" 16
limit=$(wire_limit "$baud")

write_kermit_script "$work/transmit.ksc" "$work/com1" "$baud" "$file"

one_run() {  # NAME RUN
  local name=$1 run=$2
  start_sim "$work/com1" "$work/sim.out" --baud "$baud" --turnaround "$work/$name.$run.turn"
  if [ "$name" = q_vanto ]; then
    measure_q_vanto "$work/$name.$run.time" "$run_deadline" "$work/com1" "$file"
  else
    measure "$work/$name.$run.time" "$run_deadline" kermit -Y -B -C "take $work/transmit.ksc"
  fi
  stop_sim "$sim_pid" "$work/sim.out"
  echo "$device_seconds" >"$work/$name.$run.device"
}

interleaved_runs q_vanto kermit

echo "bench file: $records records, $lines lines, $chars characters sent, $lines DC1 answers, $baud baud"
print_wire_limit_and_runs "$baud"
python3 - "$work" "$runs" "$limit" <<'PY'
import statistics, sys
work, runs, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
def figures(name):
    device, cpu, wall, rss, turns = [], [], [], [], []
    for run in range(1, runs + 1):
        base = f"{work}/{name}.{run}"
        device.append(float(open(base + ".device").read()))
        w, u, s, m = open(base + ".time").read().split()[-4:]
        wall.append(float(w)); cpu.append(float(u) + float(s)); rss.append(int(m))
        turns += [float(t) for t in open(base + ".turn").read().split()]
    turns.sort()
    return {"device": statistics.median(device), "cpu": statistics.median(cpu),
            "wall": statistics.median(wall), "rss": max(rss),
            "turn50": statistics.median(turns) * 1e3, "turn99": turns[int(0.99 * (len(turns) - 1))] * 1e3,
            "all": " ".join(f"{d:.2f}" for d in device)}
rows = {"q_vanto": figures("q_vanto"), "kermit TRANSMIT": figures("kermit")}
print(f"{'sender':<16} {'transfer':>9} {'x limit':>8} {'turnaround med/p99':>19} {'CPU':>7} {'CPU/wall':>9} {'peak RSS':>9}  runs")
for name, f in rows.items():
    print(f"{name:<16} {f['device']:8.2f}s {f['device'] / limit:8.3f} {f['turn50']:8.2f} / {f['turn99']:5.2f} ms"
          f" {f['cpu']:6.2f}s {100 * f['cpu'] / f['wall']:8.2f}% {f['rss'] / 1024:7.1f}MB  {f['all']}")
q, k = rows["q_vanto"], rows["kermit TRANSMIT"]
print()
print(f"q_vanto / kermit: transfer {q['device'] / k['device']:.3f} (target <= 1.00),"
      f" CPU {q['cpu'] / k['cpu']:.2f} x (target <= 3), q_vanto CPU/wall {100 * q['cpu'] / q['wall']:.2f} % (target < 0.5 %)")
PY
