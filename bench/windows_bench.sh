#!/usr/bin/env bash
# Wire-rate benchmark of q_vanto.exe under Wine: samples/program.hex to
# kova_sim on a pty at 9600 baud answering every line with DC1, the pty
# mapped to COM5 in the Wine prefix of the end-to-end cases (made here if
# it is missing). The wire limit is reckoned as in host_bench.sh.
#
# usage: bench/windows_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)  # Wine needs an absolute prefix
sample="$root/samples/program.hex"
prefix="$build/tests/windows/wineprefix"
link="$prefix/kova-com5"
baud=9600
. "$root/bench/bench_lib.sh"

export WINEPREFIX="$prefix" WINEDEBUG=-all
[ -d "$prefix" ] || python3 "$root/tests/windows/windows_tool_test.py" setup \
  "$build/windows/q_vanto.exe" "$build/tools/kova_sim" "$root" "$prefix"

count_wire "$sample"
limit=$(wire_limit "$baud")
start_sim "$link" "$work/sim.out" --baud "$baud"
printf x | Q_VANTO_COM1=COM5 timeout 300 wine "$build/windows/q_vanto.exe" "$sample" >/dev/null 2>"$work/wine.err"
stop_sim "$sim_pid" "$work/sim.out"
echo "samples/program.hex: $lines lines, $chars characters sent, $lines DC1 answers"
echo "wire limit: ($chars + $lines) x $bits_per_char bits / $baud bit/s = $limit s"
python3 -c "print(f'q_vanto.exe under Wine: device {$device_seconds:.3f} s, device/limit {$device_seconds / $limit:.3f}')"
