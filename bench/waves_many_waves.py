"""Programs with very many or very large generated waves: wall time and peak
memory of compile_vesl, each in a fresh interpreter (the peak is that
compile's alone), with how the compile ended.

  - a compile-time loop playing N distinct ramps (each call compared with
    the earlier ones to find an identical wave to share);
  - N waves of a million samples on a target whose waveform memory holds a
    fifth of one (the compile must stop before the memory is spent);
  - single waves of 10^8 samples and more on a target whose image holds
    2 GiB of waves, made by a waveform function, by a play or by wave
    arithmetic: each must end at the wave memory or the work budget before
    its samples are made (within a second and a few hundred MB).

    PYTHONPATH=build/python /usr/bin/python3 bench/waves_many_waves.py [--rounds N]
"""

import argparse
import json
import os
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent("""
    import json, resource, sys, time
    import _vesl_compiler as vesl
    code, device = sys.argv[1], sys.argv[2]
    kwargs = {"samplerate": 2.4e9} if device.startswith("VANTOR") else {}
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    try:
        vesl.compile_vesl(code, device, **kwargs)
        outcome = "compiled"
    except RuntimeError as failure:
        lines = [l for l in str(failure).splitlines() if "Error" in l]
        outcome = (lines[0] if lines else str(failure))[:90]
    took = time.perf_counter() - start
    peak = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
    print(json.dumps({"seconds": took, "peak": peak, "outcome": outcome}))
""")


def ramps(count):
    return ("cvar k;\n"
            f"for (k = 0; k < {count}; k++) {{ playWave(1, ramp(32, 0, k / {count}.0)); }}\n")


def large_gaussians(count):
    return ("cvar k;\n"
            f"for (k = 0; k < {count}; k++) {{\n"
            "  wave w = gauss(1000000, 500000 + k, 100000);\n  playWave(1, w);\n}\n")


CASES = [
    *((f"{n} distinct ramps, KELMDI8", ramps(n), "KELMDI8") for n in (8000, 16000, 24000, 50000)),
    *((f"{n} x gauss(1e6), KELMDI8", large_gaussians(n), "KELMDI8") for n in (200, 300)),
    ("ones(1E8), VANTOR8", "wave w = ones(1E8);", "VANTOR8"),
    ("sine(3E8), VANTOR8", "wave w = sine(3E8, 1, 0, 4);", "VANTOR8"),
    ("playWave(ones(6E8)), VANTOR8", "playWave(1, ones(6E8));", "VANTOR8"),
    ("ones(2E8) * 0.5, VANTOR8", "wave a = ones(2E8); wave b = a * 0.5;", "VANTOR8"),
]


def run(code, device):
    result = subprocess.run([sys.executable, "-c", CHILD, code, device], capture_output=True,
                            text=True, timeout=600)
    return json.loads(result.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", default="", help="run the cases whose label holds this text")
    args = parser.parse_args()
    one, five, _ = os.getloadavg()
    print(f"load average {one:.1f} (1 min), {five:.1f} (5 min) on {os.cpu_count()} CPUs; "
          f"median of {args.rounds} runs")
    for label, code, device in CASES:
        if args.only not in label:
            continue
        runs = sorted((run(code, device) for _ in range(args.rounds)),
                      key=lambda r: r["seconds"])
        middle = runs[len(runs) // 2]
        peak = sorted(r["peak"] for r in runs)[len(runs) // 2]
        print(f"{label:<28} {middle['seconds']:7.2f} s  peak {peak / 2**20:7.1f} MiB  "
              f"{middle['outcome']}")


if __name__ == "__main__":
    main()
