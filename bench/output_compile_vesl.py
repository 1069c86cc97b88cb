"""Latency of compile_vesl per call for a trivial, a small and a medium
program, and the peak memory of a waveform-heavy compile above the
interpreter's baseline, compared with the size of the image it returns.

    PYTHONPATH=build/python python3 bench/output_compile_vesl.py [--rounds N]
"""

import argparse
import contextlib
import os
import pathlib
import resource
import subprocess
import sys
import textwrap
import time

import _vesl_compiler as vesl

HERE = pathlib.Path(__file__).resolve().parent

TRIVIAL = "var x = 1;\n"


def small_program():
    return (HERE.parent / "examples" / "counter_loop.vesl").read_text()


def medium_program(blocks=200):
    lines = []
    for i in range(blocks):
        lines += [f"var a{i} = {i};",
                  f"if (a{i} > {i // 2}) {{ a{i} = a{i} * 3 + 1; }} else {{ a{i} = a{i} - 1; }}",
                  f"while (a{i} > 0) {{ a{i} = a{i} - 2; }}",
                  f"switch (a{i}) {{ case 0: a{i} = 5; default: a{i} = 6; }}"]
    return "\n".join(lines) + "\n"


@contextlib.contextmanager
def quiet_stdout():
    """The assembler prints its report on standard output; keep the table readable."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(os.devnull, "w") as sink:
        os.dup2(sink.fileno(), 1)
    try:
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)


def time_calls(code, device, rounds, **kwargs):
    with quiet_stdout():
        vesl.compile_vesl(code, device, **kwargs)  # warm-up; raises for a failing program
    samples = []
    for _ in range(rounds):
        start = time.perf_counter()
        vesl.compile_vesl(code, device, **kwargs)
        samples.append(time.perf_counter() - start)
    samples.sort()
    return samples[len(samples) // 2], samples[0]


# Run in a fresh interpreter so that the peak is this compile's alone.
WAVE_HEAVY_CHILD = textwrap.dedent("""
    import resource, sys
    import _vesl_compiler as vesl
    samples, count = int(sys.argv[1]), int(sys.argv[2])
    # Distinct waves, so that none is shared with another.
    lines = [f"wave w{i} = sine({samples}, 1.0, 0, {3 + i});" for i in range(count)]
    lines += [f"playWave(1, w{i}, 2, w{i});" for i in range(count)]
    code = "\\n".join(lines) + "\\n"
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    try:
        # VANTOR: a waveform memory that holds tens of MiB.
        image, _ = vesl.compile_vesl(code, "VANTOR8", samplerate=2.4e9)
    except RuntimeError as failure:
        print("failed", str(failure).splitlines()[0][:120])
        sys.exit(0)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(len(image), (after - before) * 1024)
""")


def wave_heavy_peak(samples, count):
    result = subprocess.run([sys.executable, "-c", WAVE_HEAVY_CHILD, str(samples), str(count)],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip().splitlines()[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=2000)
    args = parser.parse_args()

    every_target = (("KELMDI4", {}), ("VANTOR8", {"samplerate": 2.4e9}), ("RASKTE", {}))
    # The medium program needs more instruction memory than the RASK targets have.
    large_memory = every_target[:2]
    cases = [
        ("trivial", TRIVIAL, args.rounds, every_target),
        ("small (counter_loop.vesl)", small_program(), max(args.rounds // 10, 20), every_target),
        ("medium (800 lines)", medium_program(), max(args.rounds // 100, 5), large_memory),
    ]
    for name, code, rounds, targets in cases:
        for device, kwargs in targets:
            try:
                median, best = time_calls(code, device, rounds, **kwargs)
            except RuntimeError as failure:
                first = str(failure).splitlines()[0][:90]
                print(f"{name:<28} {device:<8} fails: {first}")
                continue
            print(f"{name:<28} {device:<8} median {median * 1e6:10.1f} us"
                  f"   best {best * 1e6:10.1f} us   ({rounds} calls)")

    outcome = wave_heavy_peak(samples=1 << 20, count=8)
    if outcome.startswith("failed"):
        print("waveform-heavy compile", outcome)
    else:
        image, peak = (int(value) for value in outcome.split())
        print(f"waveform-heavy: image {image / 2**20:.1f} MiB, peak above baseline "
              f"{peak / 2**20:.1f} MiB ({peak / image:.2f} x image)")


if __name__ == "__main__":
    main()
