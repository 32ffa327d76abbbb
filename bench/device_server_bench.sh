#!/usr/bin/env bash
# The device behind a device server on loopback: q_vanto through ser2net's
# RFC 2217 port beside C-Kermit's TRANSMIT over its telnet connection
# (waiting for DC1 after each line), and q_vanto on the pty directly for
# scale; then q_vanto through a server told not to gather the device's
# bytes (chardelay off), to show what that costs, and q_vanto against a
# device that answers "OK" and CR 3 ms apart, which the server passes on in
# pieces (its limit counts DC1 answers: only its turnaround compares). Each
# on a fresh simulator at 9600 baud, interleaved, RUNS times each; the
# medians are reported. Figures as in host_bench.sh: device is kova_sim's own time from
# the first byte received to the last answer sent, turnaround from a DC1
# handed to the kernel to the next line's first byte.
#
# usage: bench/device_server_bench.sh [BUILD_DIR]   (default: build)
#   RUNS=N (default 3), RECORDS=N (default 500)
#   needs ser2net, kermit and /usr/bin/time (scripts/install-packages.sh --tests)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
q_vanto=${Q_VANTO:-$build/q_vanto}
runs=${RUNS:-3}
records=${RECORDS:-500}
baud=9600
run_deadline=600  # seconds for one transfer

. "$root/bench/bench_lib.sh"

file="$work/bench.hex"
make_bench_file "$file" "$records" 16
limit=$(wire_limit "$baud")
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Kermit cannot set the rate over the network: the server's settings apply.
cat >"$work/transmit.ksc" <<KSC
set telnet wait-for-negotiations off
set telnet newline-mode nvt raw
set telnet newline-mode binary-mode raw
set host 127.0.0.1 $port /telnet
set transmit prompt $dc1
set transmit linefeed off
set transmit timeout 0
set transmit echo off
transmit /text $file
exit
KSC

# ser2net between the port and the simulator's pty, with its options if
# any; its pid in server_pid.
start_server() {  # [OPTIONS_YAML]
  cat >"$work/ser2net.yaml" <<YAML
connection: &kova
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$(readlink "$work/com1"),${baud}e71,local
${1:-}
YAML
  ser2net -n -c "$work/ser2net.yaml" 2>/dev/null &
  server_pid=$!
  local polls=0
  until python3 -c "import socket, sys; sys.exit(socket.socket().connect_ex(('127.0.0.1', $port)))"; do
    polls=$((polls + 1))
    [ "$polls" -le "$link_deadline_polls" ] || { echo "ser2net did not listen" >&2; exit 1; }
    sleep 0.1
  done
  sleep 0.2  # the probe's connection let go of the device
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" 2>/dev/null || true
}

one_run() {  # NAME RUN
  local name=$1 run=$2 answer=() server_options=""
  [ "$name" != slow_answer ] || answer=(--answer text:OK --trickle 3)
  [ "$name" != undelayed ] || server_options=$'  options:\n    chardelay: false'
  start_sim "$work/com1" "$work/sim.out" --baud "$baud" --turnaround "$work/$name.$run.turn" "${answer[@]}"
  case $name in
    direct) measure_q_vanto "$work/$name.$run.time" "$run_deadline" "$work/com1" "$file" ;;
    kermit)
      start_server
      measure "$work/$name.$run.time" "$run_deadline" kermit -Y -B -C "take $work/transmit.ksc"
      stop_server ;;
    *)
      start_server "$server_options"
      measure_q_vanto "$work/$name.$run.time" "$run_deadline" "rfc2217://127.0.0.1:$port" "$file"
      stop_server ;;
  esac
  stop_sim "$sim_pid" "$work/sim.out"
  echo "$device_seconds" >"$work/$name.$run.device"
}

interleaved_runs q_vanto kermit direct undelayed slow_answer

echo "bench file: $records records, $lines lines, $chars characters sent, $lines DC1 answers, $baud baud"
print_wire_limit_and_runs "$baud"
python3 "$root/bench/transfer_figures.py" "$work" "$runs" "$limit" "<= 1.00" \
  "q_vanto=q_vanto rfc2217" "kermit=kermit telnet" "direct=q_vanto pty" "undelayed=rfc2217 no delay" "slow_answer=rfc2217 slow OK"
