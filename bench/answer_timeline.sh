#!/usr/bin/env bash
# Where an answer's turnaround goes: q_vanto and C-Kermit's TRANSMIT each
# send a small bench file to kova_sim at 9600 baud under `perf record`
# (scheduler and system-call tracepoints, all CPUs), and for every DC1 the
# simulator writes, the times from that write to: the sender woken, the
# sender running, the sender's first write to the device, the simulator's
# read of it. Medians in microseconds, per sender.
#
# usage: bench/answer_timeline.sh [BUILD_DIR]   (default: build)
#   RECORDS=N (default 100), Q_VANTO=path (default BUILD_DIR/q_vanto)
#   needs perf (Debian package linux-perf), kermit, and root or
#   kernel.perf_event_paranoid <= -1 for the tracepoints
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
q_vanto=${Q_VANTO:-$build/q_vanto}
records=${RECORDS:-100}
baud=9600

. "$root/bench/bench_lib.sh"

file="$work/bench.hex"
make_bench_file "$file" "$records" 16
write_kermit_script "$work/transmit.ksc" "$work/com1" "$baud" "$file"

events=(-e sched:sched_wakeup -e sched:sched_switch -e syscalls:sys_enter_write -e syscalls:sys_exit_read)

traced_run() {  # NAME command...
  local name=$1
  shift
  start_sim "$work/com1" "$work/sim.out" --baud "$baud"
  perf record -q -a "${events[@]}" -o "$work/$name.data" -- "$@" >/dev/null 2>"$work/$name.err" ||
    { echo "failed: $*" >&2; cat "$work/$name.err" >&2; exit 1; }
  stop_sim "$sim_pid" "$work/sim.out"
  perf script -i "$work/$name.data" -F comm,tid,cpu,time,event,trace >"$work/$name.txt" 2>/dev/null
}

traced_run q_vanto sh -c 'printf x | Q_VANTO_COM1="$1" "$2" "$3"' sh "$work/com1" "$q_vanto" "$file"
traced_run kermit kermit -Y -B -C "take $work/transmit.ksc"

echo "$records records, $lines lines to kova_sim at $baud baud on a pty, one traced run per sender"
echo "microseconds from the DC1 written by kova_sim, medians over the lines:"
# The kernel names a thread by its program's first 15 characters.
python3 - "$work" "$(basename "$q_vanto" | cut -c1-15)" <<'PY'
import re, statistics, sys
work, tool = sys.argv[1], sys.argv[2]
line = re.compile(r'\s*(.+?)\s+(\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(\S+):\s*(.*)')

def timelines(run, name):
    events = []
    for text in open(f"{work}/{run}.txt"):
        m = line.match(text)
        if m:
            events.append((float(m.group(4)) * 1e6, m.group(1), m.group(5), m.group(6).strip()))
    rows, i = [], 0
    while i < len(events):
        t0, comm, event, args = events[i]
        i += 1
        # kova_sim's answer: a one-byte write
        if comm != "kova_sim" or event != "syscalls:sys_enter_write" or not args.endswith("count: 0x00000001"):
            continue
        row = {}
        while i < len(events):
            t, comm, event, args = events[i]
            if event == "sched:sched_wakeup" and f"comm={name} " in args and "woken" not in row:
                row["woken"] = t - t0
            elif event == "sched:sched_switch" and f"next_comm={name} " in args and "woken" in row and "running" not in row:
                row["running"] = t - t0
            elif (comm == name and event == "syscalls:sys_enter_write" and "running" in row and "written" not in row
                  and not re.match(r"fd: 0x0000000[12],", args)):
                row["written"] = t - t0
            elif comm == "kova_sim" and event == "syscalls:sys_exit_read" and "written" in row and not args.startswith("0xf"):
                row["read"] = t - t0
                rows.append(row)
                break
            elif comm == "kova_sim" and event == "syscalls:sys_enter_write":
                break  # its next answer: this one's line was not seen whole
            i += 1
    return rows

print(f"{'sender':<10} {'lines':>5} {'woken':>6} {'running':>8} {'written':>8} {'read':>6}   own work (running -> written)")
for run, name in (("q_vanto", tool), ("kermit", "kermit")):
    rows = timelines(run, name)
    med = {k: statistics.median(r[k] for r in rows) for k in ("woken", "running", "written", "read")}
    own = statistics.median(r["written"] - r["running"] for r in rows)
    print(f"{run:<10} {len(rows):>5} {med['woken']:6.0f} {med['running']:8.0f} {med['written']:8.0f} {med['read']:6.0f}   {own:.0f}")
PY
