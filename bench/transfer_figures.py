"""The figures a bench prints for each sender: the median of kova_sim's own
transfer times over the runs, and the turnaround's median, 99th percentile
and maximum over every line of every run (one held answer shows only in the
last).

usage: python3 transfer_figures.py WORK RUNS LIMIT TARGET NAME=LABEL...
  WORK holds NAME.RUN.device (seconds) and NAME.RUN.turn (one turnaround a
  line); the first two senders' transfers are compared against TARGET.
"""
import statistics
import sys


def figures(work, runs, name):
    device, turns = [], []
    for run in range(1, runs + 1):
        base = f"{work}/{name}.{run}"
        device.append(float(open(base + ".device").read()))
        turns += [float(t) for t in open(base + ".turn").read().split()]
    turns.sort()
    return {"device": statistics.median(device), "turn50": statistics.median(turns) * 1e3,
            "turn99": turns[int(0.99 * (len(turns) - 1))] * 1e3, "turn_max": turns[-1] * 1e3,
            "all": " ".join(f"{d:.3f}" for d in device)}


def main():
    work, runs, limit, target = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    senders = [argument.split("=", 1) for argument in sys.argv[5:]]
    rows = [(label, figures(work, runs, name)) for name, label in senders]
    print(f"{'sender':<16} {'transfer':>9} {'x limit':>8} {'turnaround med/p99/max':>26}  runs")
    for label, f in rows:
        print(f"{label:<16} {f['device']:8.3f}s {f['device'] / limit:8.3f}"
              f" {f['turn50']:8.2f} / {f['turn99']:5.2f} / {f['turn_max']:6.2f} ms  {f['all']}")
    (first, a), (second, b) = rows[0], rows[1]
    print()
    print(f"{first} / {second}: transfer {a['device'] / b['device']:.3f} (target {target})")


if __name__ == "__main__":
    main()
