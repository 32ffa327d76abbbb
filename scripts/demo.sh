#!/usr/bin/env bash
# The main job in one command: build, start the device simulator on a
# pseudo-terminal at 9600 baud, and send the bundled sample program to it
# with q_vanto in this terminal (summary, a key to start, live progress).
# Without a terminal on standard input, its first byte is the key that
# starts the transfer.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
sample="$root/samples/program.hex"
link_deadline_polls=100  # of 0.1 s
end_deadline_polls=50    # of 0.1 s

# Only the two programs the demo runs, with the build's progress on show.
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2 --target q_vanto kova_sim

work=$(mktemp -d)
link="$work/com1"
"$build/tools/kova_sim" --pty "$link" --baud 9600 --once >"$work/kova_sim.out" &
sim=$!
cleanup() {
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

polls=0
until [ -e "$link" ]; do
  polls=$((polls + 1))
  if [ "$polls" -gt "$link_deadline_polls" ] || ! kill -0 "$sim" 2>/dev/null; then
    echo "demo: kova_sim did not open its line" >&2
    exit 1
  fi
  sleep 0.1
done

status=0
if [ -t 0 ]; then
  Q_VANTO_COM1="$link" "$build/q_vanto" "$sample" || status=$?
else
  # Only the first byte: any further input would be a key pressed during the
  # transfer, and stop it.
  head -c 1 | Q_VANTO_COM1="$link" "$build/q_vanto" "$sample" || status=$?
fi
echo

# With --once kova_sim ends by itself once the tool has let go of the line;
# after a declined run it saw no transfer, and is stopped.
polls=0
while kill -0 "$sim" 2>/dev/null && [ "$polls" -lt "$end_deadline_polls" ]; do
  polls=$((polls + 1))
  sleep 0.1
done
kill -TERM "$sim" 2>/dev/null || true
wait "$sim" || true
tail -n 1 "$work/kova_sim.out"
exit "$status"
