"""Waveform-heavy programs against numpy: the wall time of compile_vesl for
programs that build their pulses with waveform functions, beside numpy
building the same samples and encoding them to int16 words, and the peak
memory of the first row against its image.

Every row checks that the image's sample words equal numpy's words byte for
byte. Each figure is the median over child processes that take turns, so
that both sides see the same machine load: the first run in a fresh process
(wall time), and the later runs in it (wall and CPU time of all threads),
with the pages each compile faulted in. The CPU set of the run is given with
--cpus (a count, or "all"); --cpus 1 gives the one-core rates.

--baseline DIR compiles each row with the module in DIR as well (another
build, say the one before a change), in the same turns, so that the two are
compared on the same machine in the same state: on the shared machines
measured here the same build runs up to half again slower from one minute to
the next.

numpy is timed twice: in a fresh interpreter of its own (column "numpy"), and
in the process that compiles, imported after its first compile and taking
turns with it (column "beside": what a user's script that compiles and
builds samples meets). The state the C allocator is in can change numpy's
speed by an order of magnitude (a fresh interpreter faults in every
temporary array of 512 KiB and more; once its dynamic thresholds have risen
it keeps them), so the ratio is taken against the faster of the two numpy
figures: the harder comparison for the compile.

    PYTHONPATH=build/python /usr/bin/python3 bench/waves_synthesis_numpy.py \
        [--rounds N] [--turns N] [--cpus all|K] [--rows 1,2,3,4] [--no-memory] [--baseline DIR]
"""

import argparse
import json
import os
import subprocess
import sys
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))

# The rows: target, options, count of waves, samples per wave, shape.
ROWS = [
    ("VANTOR8", 64, 65536, "pulse"),
    ("KELMDI8", 64, 2048, "pulse"),
    ("KELMDI8", 3, 65536, "pulse"),
    ("VANTOR8", 8, 1 << 20, "sine"),
]

# The program of a row and the numpy code that builds the same samples; both
# sides take the parameters of wave k from the same formulas.
COMMON = textwrap.dedent("""
    import json, os, resource, sys, time
    params = json.loads(sys.argv[1])
    device, count, n, shape = params["device"], params["count"], params["n"], params["shape"]

    def pulse_args(k):
        return dict(pos=n / 2 + k, sigma=n / 8, periods=3 + k, amp=0.5, drag_amp=0.3)

    def program():
        lines = []
        for k in range(count):
            if shape == "pulse":
                a = pulse_args(k)
                lines.append(
                    f"wave w{k} = gauss({n}, 1.0, {a['pos']}, {a['sigma']})"
                    f" * sine({n}, {a['amp']}, 0, {a['periods']})"
                    f" + drag({n}, {a['drag_amp']}, {a['pos']}, {a['sigma']});")
            else:
                lines.append(f"wave w{k} = sine({n}, 0.9, 0.25, {5 + k});")
        lines += [f"playWave(1, w{k});" for k in range(count)]
        return "\\n".join(lines) + "\\n"

    def kwargs():
        return {"samplerate": 2.4e9} if device.startswith("VANTOR") else {}

    def faults_now():
        return resource.getrusage(resource.RUSAGE_SELF).ru_minflt

    def timed(work, times, cpu, faults=None):
        start, start_cpu, start_faults = time.perf_counter(), time.process_time(), faults_now()
        result = work()
        times.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
        if faults is not None:
            faults.append(faults_now() - start_faults)
        return result
""")

# numpy's side: builds the words of every wave with run().
NUMPY_SIDE = textwrap.dedent("""
    import numpy as np

    PI = 3.141592653589793

    def encode(x):
        # Limit to full scale, times 32767, nearest with halves away from zero.
        x = np.clip(x, -1.0, 1.0, out=x)
        x *= 32767.0
        whole = np.trunc(x)
        frac = x - whole
        whole += (frac >= 0.5)
        whole -= (frac <= -0.5)
        return whole.astype("<i2")

    def build(k, i):
        if shape == "pulse":
            a = pulse_args(k)
            d = i - a["pos"]
            g = np.exp((-d * d) / ((a["sigma"] * a["sigma"]) * 2.0))
            s = np.sin((i * ((a["periods"] + a["periods"]) * PI)) / n + 0.0) * a["amp"]
            e = a["pos"] - i
            var = a["sigma"] * a["sigma"]
            scale = a["drag_amp"] / (0.6065306597126334 / a["sigma"])
            dr = np.exp((-e * e) / (var * 2.0)) * ((e / var) * scale)
            g *= s
            g += dr
            return g
        omega = ((5 + k) + (5 + k)) * PI
        return np.sin((i * omega) / n + 0.25) * 0.9

    def run():
        i = np.arange(n, dtype=np.float64)
        return [encode(build(k, i)).tobytes() for k in range(count)]
""")

NUMPY_CHILD = COMMON + NUMPY_SIDE + textwrap.dedent("""
    if "rounds" not in params:
        # Peak only, in a fresh interpreter.
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        words = run()
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(json.dumps({"peak": (after - before) * 1024, "words": sum(map(len, words))}))
        sys.exit(0)
    times, cpu = [], []
    for _ in range(params["rounds"] + 1):
        words = timed(run, times, cpu)
    with open(params["words"], "wb") as out:
        out.write(b"".join(words))
    print(json.dumps({"times": times, "cpu": cpu}))
""")

# The compile, and numpy in the same process as a user's script would run
# it: imported after the module has compiled once, then taking turns with the
# compile. The state the process's allocator is in there (after numpy's own
# earlier runs) can make numpy much faster than in a fresh interpreter.
COMPILE_CHILD = COMMON + textwrap.dedent("""
    import _vesl_compiler as vesl
    from io import BytesIO
    from elftools.elf.elffile import ELFFile

    code = program()
    times, cpu, faults = [], [], []

    def compile_once():
        return vesl.compile_vesl(code, device, **kwargs())[0]

    image = timed(compile_once, times, cpu, faults)
""") + NUMPY_SIDE + textwrap.dedent("""
    numpy_times, numpy_cpu = [], []
    for turn in range(params["rounds"] + 1):
        words = timed(run, numpy_times, numpy_cpu)
        if turn < params["rounds"]:
            image = timed(compile_once, times, cpu, faults)
    elf = ELFFile(BytesIO(image))
    waves = [s for s in elf.iter_sections() if s.name.startswith(".wf_")]
    # Wave index order is the order of the plays, which is the order of k.
    with open(params["words"], "wb") as out:
        out.write(b"".join(s.data() for s in waves))
    with open(params["words"] + ".beside", "wb") as out:
        out.write(b"".join(words))
    print(json.dumps({"times": times, "cpu": cpu, "faults": faults, "image": len(image),
                      "numpy_times": numpy_times, "numpy_cpu": numpy_cpu}))
""")

# A fresh interpreter per measurement, so that the peak is this compile's alone.
PEAK_CHILD = COMMON + textwrap.dedent("""
    import _vesl_compiler as vesl
    code = program()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    image, _ = vesl.compile_vesl(code, device, **kwargs())
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"image": len(image), "peak": (after - before) * 1024,
                      "words": count * n * 2}))
""")


def cpu_set(choice):
    cpus = sorted(os.sched_getaffinity(0))
    if choice == "all":
        return cpus
    return cpus[:int(choice)]


def run_child(source, params, cpus, module_dir=None):
    def pin():
        os.sched_setaffinity(0, cpus)

    env = dict(os.environ)
    if module_dir is not None:
        env["PYTHONPATH"] = module_dir
    result = subprocess.run([sys.executable, "-c", source, json.dumps(params)],
                            capture_output=True, text=True, preexec_fn=pin, env=env)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip().splitlines()[-1])
    return json.loads(result.stdout.strip().splitlines()[-1])


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def load_text():
    one, five, _ = os.getloadavg()
    return f"load average {one:.1f} (1 min), {five:.1f} (5 min) on {os.cpu_count()} CPUs"


def table_line(name, runs, sides, words_note):
    cells = ""
    for key in ("first", "later", "cpu"):
        figures = [median(runs[side][key]) * 1e3 for side in sides]
        numpy_ms = min(median(runs["numpy"][key]), median(runs["beside"][key])) * 1e3
        cells += " ".join(f"{ms:8.1f}" for ms in figures)
        cells += f" {median(runs['numpy'][key]) * 1e3:8.1f} {median(runs['beside'][key]) * 1e3:8.1f}"
        cells += f" {figures[0] / numpy_ms:6.2f}   "
    fault_cells = " ".join(f"{median(runs[side]['first_faults']):>7}/{median(runs[side]['later_faults']):<5}"
                           for side in sides)
    print(f"{name:<32} {cells}{fault_cells}  {words_note}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7, help="runs per turn")
    parser.add_argument("--turns", type=int, default=5, help="turns of each side")
    parser.add_argument("--cpus", default="all")
    parser.add_argument("--rows", default="1,2,3,4")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--baseline", help="folder of another build's module to compile with as well")
    args = parser.parse_args()
    cpus = cpu_set(args.cpus)
    sides = ["compile"] + (["baseline"] if args.baseline else [])
    print(f"CPUs {len(cpus)} ({','.join(map(str, cpus))}); {load_text()}")
    width = 9 * len(sides) + 25
    print(f"{'':32} {'first run in a process':^{width}}   {'later runs':^{width}}   "
          f"{'later runs, CPU time':^{width}}   {'pages faulted in':^{14 * len(sides)}}")
    heading = " ".join(f"{side:>8}" for side in sides) + f" {'numpy':>8} {'beside':>8} {'ratio':>6}   "
    print(f"{'row':<32} " + heading * 3
          + " ".join(f"{side + ' 1st/later':>13}" for side in sides) + "  words")
    words_file = f"/tmp/waves_synthesis_{os.getpid()}"
    suffixes = (".c", ".n", ".c.beside")
    for number in (int(r) for r in args.rows.split(",")):
        device, count, n, shape = ROWS[number - 1]
        params = {"device": device, "count": count, "n": n, "shape": shape,
                  "rounds": max(3, args.rounds if n * count < 1 << 23 else args.rounds // 3)}
        # The sides take turns, so that a change of the machine's load hits all of them.
        runs = {side: {"first": [], "later": [], "cpu": [], "first_faults": [], "later_faults": []}
                for side in sides + ["numpy", "beside"]}
        children = [(COMPILE_CHILD, ".c", None, "compile"), (NUMPY_CHILD, ".n", None, "numpy")]
        if args.baseline:
            children.append((COMPILE_CHILD, ".b", args.baseline, "baseline"))
        for _ in range(args.turns):
            for source, suffix, module_dir, side in children:
                result = run_child(source, dict(params, words=words_file + suffix), cpus, module_dir)
                measured = [(side, "times", "cpu")]
                if side == "compile":
                    measured.append(("beside", "numpy_times", "numpy_cpu"))
                for name, times, cpu in measured:
                    runs[name]["first"].append(result[times][0])
                    runs[name]["later"] += result[times][1:]
                    runs[name]["cpu"] += result[cpu][1:]
                if "faults" in result:
                    runs[side]["first_faults"].append(result["faults"][0])
                    runs[side]["later_faults"] += result["faults"][1:]
        words = []
        for suffix in suffixes + ((".b",) if args.baseline else ()):
            with open(words_file + suffix, "rb") as taken:
                words.append(taken.read())
        table_line(f"{number}. {device} {count} x {n} {shape}", runs, sides,
                   "equal" if len(set(words)) == 1 else "DIFFERENT")
    for suffix in suffixes + (".b", ".b.beside"):
        if os.path.exists(words_file + suffix):
            os.remove(words_file + suffix)
    print("numpy: in a fresh interpreter of its own; beside: in the process that compiles, "
          "imported after its first compile and taking turns with the compile; ratio: the "
          "compile over the faster of the two numpy figures; pages: median of the first "
          "compile in a process and of the later ones")
    if args.no_memory:
        return
    device, count, n, shape = ROWS[0]
    params = {"device": device, "count": count, "n": n, "shape": shape}
    peaks = [run_child(PEAK_CHILD, params, cpus) for _ in range(3)]
    peak = median([p["peak"] for p in peaks])
    image = peaks[0]["image"]
    numpy_peaks = [run_child(NUMPY_CHILD, params, cpus) for _ in range(3)]
    numpy_peak = median([p["peak"] for p in numpy_peaks])
    words = numpy_peaks[0]["words"]
    print(f"peak memory of row 1: compile {peak / 2**20:.1f} MiB above the interpreter, "
          f"{peak / image:.2f} x its {image / 2**20:.1f} MiB image; numpy "
          f"{numpy_peak / 2**20:.1f} MiB, {numpy_peak / words:.2f} x its words")


if __name__ == "__main__":
    main()
