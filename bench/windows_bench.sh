#!/usr/bin/env bash
# Wire-rate benchmark of q_vanto.exe under Wine: samples/program.hex to
# kova_sim on a pty at 9600 baud answering every line with DC1, the pty
# mapped to COM5 in the Wine prefix of the end-to-end cases (made here if
# it is missing). The wire limit is reckoned as in host_bench.sh.
#
# usage: bench/windows_bench.sh [BUILD_DIR]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
sample="$root/samples/program.hex"
prefix="$build/tests/windows/wineprefix"
link="$prefix/kova-com5"
baud=9600
bits_per_char=10

export WINEPREFIX="$prefix" WINEDEBUG=-all
[ -d "$prefix" ] || python3 "$root/tests/windows/windows_tool_test.py" setup \
  "$build/windows/q_vanto.exe" "$build/tools/kova_sim" "$root" "$prefix"

work=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill -TERM "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

read -r lines chars < <(python3 - "$root/tests" "$sample" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from expected_transfer import first_line_and_words, wire_bytes
first, words = first_line_and_words(sys.argv[2])
print(len(words) + 1, len(wire_bytes(first, words)))
PY
)
limit=$(python3 -c "print(f'{($chars + $lines) * $bits_per_char / $baud:.3f}')")

rm -f "$link"
"$build/tools/kova_sim" --pty "$link" --baud "$baud" --answer dc1 >"$work/sim.out" &
sim=$!
for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "kova_sim did not open its line" >&2; exit 1; }

printf x | Q_VANTO_COM1=COM5 timeout 300 wine "$build/windows/q_vanto.exe" "$sample" >/dev/null 2>"$work/wine.err"
kill -TERM "$sim"; wait "$sim" || true; sim=""
summary=$(tail -n 1 "$work/sim.out")
if [[ ! $summary =~ ^kova_sim:\ ([0-9]+)\ lines,\ ([0-9]+)\ bytes,\ ([0-9.]+)\ s$ ]] ||
   [ "${BASH_REMATCH[1]}" != "$lines" ] || [ "${BASH_REMATCH[2]}" != "$chars" ]; then
  echo "incomplete transfer: $summary (expected $lines lines, $chars bytes)" >&2
  exit 1
fi
device=${BASH_REMATCH[3]}
echo "samples/program.hex: $lines lines, $chars characters sent, $lines DC1 answers"
echo "wire limit: ($chars + $lines) x $bits_per_char bits / $baud bit/s = $limit s"
python3 -c "print(f'q_vanto.exe under Wine: device {$device:.3f} s, device/limit {$device / $limit:.3f}')"
