"""compile_vesl as a user meets it: called from Python, image included, both as
the first call of a fresh process and repeated in one process, with `tcc -c`
on the same program written in C timed in the same run. Each figure is
printed beside its goal.

    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py
    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py --quick
    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py --only trivial,threads

Sections (--only takes a comma-separated list of them):
  trivial   `var x = 1;` called 2,000 times: best and median; page faults,
            thread starts and memory mappings per call
  growth    generated programs of 1,000 to 200,000 statements: first call in a
            fresh process (one process per sample), repeated calls, tcc -c,
            growth per doubling, then measured again in pairs of neighbouring
            sizes on one core
  largest   the largest generated program that fits a KELMDI instrument's
            instruction memory (32,768 words): first and repeated call vs tcc,
            each pair measured on one core
  threads   the 800-line program on one thread and on four: compiles per second
  steady    a 1,000-statement program compiled again and again: minor page
            faults per call (memory returned to the system and faulted in again)
  memory    peak memory per statement at 100,000 statements (fresh process)

Programs too large for the instrument fail at the program-size check after
the whole pipeline has run; they are timed all the same (marked "*": no image
written). The machine's load is printed first: timings on a loaded machine are
noisy, which is why every figure is a median (or a count). Beside each wall
time the CPU time (user and system) is given: the load of a shared machine
disturbs it much less, so a ratio to tcc is judged on both.
"""

import argparse
import json
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

# The 800-line program, and standard output kept off the table.
from output_compile_vesl import medium_program, quiet_stdout  # noqa: E402

DEVICE = "KELMDI4"
INSTRUCTION_MEMORY = 32768
TRIVIAL = "var x = 1;\n"

# ---- programs ----------------------------------------------------------------
# The shape of bench/compiler_compile.cpp: five statements a round.

VESL_HEAD = "var f(var p) {\n  return p + 1;\n}\nvar v0 = 1;\n"
VESL_ROUND = ("var v{i} = v{p} * 3 + {i};\n"
              "cvar c{i} = {i} * 2 + 1;\n"
              "if (v{i} > c{i}) {{\n  v{i} = v{i} - 1;\n}} else {{\n  v{i} = v{i} + 2;\n}}\n"
              "v{i} = f(v{i});\n"
              "v{i} += c{i};\n")
C_HEAD = "static int f(int p) { return p + 1; }\nint run(void) {\nint v0 = 1;\n"
C_ROUND = ("int v{i} = v{p} * 3 + {i};\n"
           "const int c{i} = {i} * 2 + 1;\n"
           "if (v{i} > c{i}) {{\n  v{i} = v{i} - 1;\n}} else {{\n  v{i} = v{i} + 2;\n}}\n"
           "v{i} = f(v{i});\n"
           "v{i} += c{i};\n")
C_TAIL = "return 0;\n}\n"


def generated(statements, head=VESL_HEAD, round_=VESL_ROUND, tail=""):
    rounds = (round_.format(i=i, p=i - 1) for i in range(1, statements // 5 + 1))
    return head + "".join(rounds) + tail


def generated_c(statements):
    return generated(statements, C_HEAD, C_ROUND, C_TAIL)


def program_for(program):
    kind, size = program
    if kind == "trivial":
        return TRIVIAL
    if kind == "medium":
        return medium_program()  # the 800-line program
    return generated(size)


# ---- measuring in this process ------------------------------------------------

def compile_once(vesl, code):
    """Seconds of one call, and whether it produced an image."""
    return compile_timed(vesl, code)[0::2]


def compile_timed(vesl, code):
    """Wall and CPU seconds of one call, and whether it produced an image."""
    start, cpu = time.perf_counter(), time.process_time()
    try:
        vesl.compile_vesl(code, DEVICE)
        fitted = True
    except RuntimeError:
        fitted = False
    return time.perf_counter() - start, time.process_time() - cpu, fitted


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def peak_resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def resident_before_peak():
    """Resident memory now, with the peak mark set back to it, so that the
    peak read later is the call's own. Where the mark cannot be set back, the
    peak so far (building the program's text may have passed what is resident
    now, which makes the call's figure smaller than it is)."""
    try:
        with open("/proc/self/clear_refs", "w") as marks:
            marks.write("5")
        return resident_kib()
    except OSError:
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def thread_count():
    return len(os.listdir("/proc/self/task"))


# ---- child processes -----------------------------------------------------------
# A child runs one measurement in a fresh interpreter and prints one JSON line.

def child_main(request):
    program, repeats = tuple(request["program"]), request.get("repeats", 0)
    code = program_for(program)
    import _vesl_compiler as vesl
    rss_before = resident_before_peak()
    with quiet_stdout():
        first, first_cpu, fitted = compile_timed(vesl, code)
        rss_after = peak_resident_kib()
        repeated = [compile_timed(vesl, code)[:2] for _ in range(repeats)]
        calls = request.get("count_calls", 0)
        for _ in range(calls):
            vesl.compile_vesl(code, DEVICE)
        # Timed calls that start together with those of sibling processes.
        window = None
        if "start_at" in request:
            time.sleep(max(0.0, request["start_at"] - time.time()))
            start = time.time()
            for _ in range(request["timed_calls"]):
                vesl.compile_vesl(code, DEVICE)
            window = (start, time.time())
    print("RESULT " + json.dumps({"first": first, "first_cpu": first_cpu, "fitted": fitted,
                                  "repeated": repeated, "peak_kib": rss_after - rss_before,
                                  "window": window}))


def child_command(program, repeats=0, count_calls=0, prefix=(), **extra):
    request = json.dumps({"program": program, "repeats": repeats, "count_calls": count_calls,
                          **extra})
    return [*prefix, sys.executable, __file__, "--child", request]


def child_result(stdout, stderr):
    for line in stdout.splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):]), stderr
    raise RuntimeError("child printed no result:\n" + stdout + stderr)


def run_child(program, repeats=0, count_calls=0, prefix=()):
    result = subprocess.run(child_command(program, repeats, count_calls, prefix),
                            capture_output=True, text=True, check=True)
    return child_result(result.stdout, result.stderr)


def compiles_per_second_of_processes(processes, calls_per_process):
    """Compiles per second of separate processes compiling the 800-line program
    at the same time: what the machine gives when nothing is shared."""
    start_at = time.time() + 3.0  # after every process has imported and compiled once
    children = [subprocess.Popen(child_command(("medium", 0), start_at=start_at,
                                               timed_calls=calls_per_process),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(processes)]
    windows = []
    for child in children:
        stdout, stderr = child.communicate()
        windows.append(child_result(stdout, stderr)[0]["window"])
    wall = max(end for _, end in windows) - min(start for start, _ in windows)
    return processes * calls_per_process / wall


class Timing:
    """Median wall and CPU seconds of some runs."""

    def __init__(self, walls, cpus):
        self.wall = statistics.median(walls)
        self.cpu = statistics.median(cpus)


def fresh_and_repeated(program, fresh_samples, repeats):
    """First calls (one fresh process each) and the repeated calls of the first
    process, as Timings (repeated None without repeats)."""
    results = [run_child(program, repeats if i == 0 else 0)[0] for i in range(fresh_samples)]
    first = Timing([r["first"] for r in results], [r["first_cpu"] for r in results])
    again = results[0]["repeated"]
    repeated = Timing([r[0] for r in again], [r[1] for r in again]) if repeats else None
    return first, repeated, results


def tcc_timing(statements, samples):
    """`tcc -c` on the program in C: a Timing, None without tcc."""
    if shutil.which("tcc") is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "program.c"
        source.write_text(generated_c(statements))
        walls, cpus = [], []
        for _ in range(samples):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(["tcc", "-c", str(source), "-o", str(source.with_suffix(".o"))],
                           check=True)
            walls.append(time.perf_counter() - start)
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpus.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    return Timing(walls, cpus)


# ---- printing --------------------------------------------------------------------

def verdict(value, goal, lower_is_better=True):
    if value is None:
        return ""
    met = value <= goal if lower_is_better else value >= goal
    return "  met" if met else "  NOT MET"


def ms(seconds):
    return f"{seconds * 1e3:9.1f} ms" if seconds is not None else "        - "


def header(title):
    print(f"\n== {title}")


# ---- sections ----------------------------------------------------------------------

def section_trivial(args):
    import _vesl_compiler as vesl
    header(f"trivial call `var x = 1;` on {DEVICE}, {args.calls} calls in one process")
    with quiet_stdout():
        for _ in range(50):
            vesl.compile_vesl(TRIVIAL, DEVICE)
        faults = minor_faults()
        samples = []
        for _ in range(args.calls):
            start = time.perf_counter()
            vesl.compile_vesl(TRIVIAL, DEVICE)
            samples.append(time.perf_counter() - start)
        faults = minor_faults() - faults
    samples.sort()
    best, median = samples[0], samples[len(samples) // 2]
    print(f"best   {best * 1e6:8.1f} us   goal <= 60 us{verdict(best, 60e-6)}")
    print(f"median {median * 1e6:8.1f} us   goal <= 100 us{verdict(median, 100e-6)}")
    print(f"minor page faults per call {faults / args.calls:8.2f}; threads in the process now "
          f"{thread_count()}")
    if shutil.which("strace") is None:
        print("(strace not installed: thread starts and mappings per call not counted)")
        return
    calls = 200
    counts = {}
    for n in (0, calls):
        _, trace = run_child(("trivial", 0), count_calls=n,
                             prefix=("strace", "-f", "-c", "-e",
                                     "trace=clone,clone3,mmap,munmap,madvise"))
        counts[n] = strace_counts(trace)
    per_call = {name: (counts[calls].get(name, 0) - counts[0].get(name, 0)) / calls
                for name in ("clone", "clone3", "mmap", "munmap", "madvise")}
    starts = per_call["clone"] + per_call["clone3"]
    print(f"per call (strace, {calls} calls): thread starts {starts:.2f}, mmap {per_call['mmap']:.2f}, "
          f"munmap {per_call['munmap']:.2f}, madvise {per_call['madvise']:.2f}   "
          f"goal: no thread start or large mapping per call{verdict(starts + per_call['munmap'], 0.05)}")


def strace_counts(trace):
    counts = {}
    for line in trace.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[-1].isidentifier() and fields[3].isdigit():
            counts[fields[-1]] = int(fields[3])
    return counts


def section_growth(args):
    header(f"generated programs on {DEVICE}: first call (fresh process, median of "
           f"{args.fresh}), repeated call (median of {args.repeats}), tcc -c (median of "
           f"{args.tcc_samples}); CPU times in parentheses")
    print(f"{'statements':>10} {'first call':>12} {'repeated':>12} {'tcc -c':>12} "
          f"{'first/tcc':>9} {'rep/tcc':>8} {'growth/doubling':>16}")
    previous = None
    worst = {"wall": None, "CPU": None}
    for statements in args.sizes:
        first, repeated, results = fresh_and_repeated(("generated", statements), args.fresh,
                                                      args.repeats)
        tcc = tcc_timing(statements, args.tcc_samples)
        growth = ""
        if previous is not None:
            doublings = _log2(statements / previous[0])
            rates = {"wall": (repeated.wall / previous[1].wall) ** (1 / doublings),
                     "CPU": (repeated.cpu / previous[1].cpu) ** (1 / doublings)}
            growth = f"{rates['wall']:.2f}x ({rates['CPU']:.2f}x)"
            if previous[0] >= 10000:
                for kind, rate in rates.items():
                    worst[kind] = max(worst[kind] or 0.0, rate)
        mark = " " if results[0]["fitted"] else "*"
        ratios = (f"{first.wall / tcc.wall:8.1f}x {repeated.wall / tcc.wall:7.1f}x"
                  if tcc else f"{'-':>9} {'-':>8}")
        print(f"{statements:>10}{mark}{ms(first.wall)}  {ms(repeated.wall)}  "
              f"{ms(tcc.wall if tcc else None)} {ratios} {growth:>16}")
        cpu_ratios = (f"{first.cpu / tcc.cpu:8.1f}x {repeated.cpu / tcc.cpu:7.1f}x"
                      if tcc else f"{'-':>9} {'-':>8}")
        print(f"{'(CPU)':>10} {ms(first.cpu)}  {ms(repeated.cpu)}  "
              f"{ms(tcc.cpu if tcc else None)} {cpu_ratios}")
        previous = (statements, repeated)
    for kind, rate in worst.items():
        if rate is not None:
            print(f"worst growth per doubling in the table above ({kind}) {rate:.2f}x")
    paired_growth(args)


def paired_growth(args):
    """Growth per doubling of the repeated call between neighbouring sizes from
    10,000 statements: in each round both processes run back to back on one
    core (the next round on the next core), and the median over the rounds
    counts. The table's column compares processes that ran at different times
    on any core."""
    sizes = [size for size in args.sizes if size >= 10000]
    if len(sizes) < 2:
        return
    print(f"growth per doubling of the repeated call, {args.growth_rounds} rounds of both sizes "
          f"on one core (median, range):")
    cores = sorted(os.sched_getaffinity(0))
    worst = {"wall": 0.0, "CPU": 0.0}
    for small, big in zip(sizes, sizes[1:]):
        doublings = _log2(big / small)
        walls, cpus = [], []
        for round_ in range(args.growth_rounds):
            with Pinned(cores[round_ % len(cores)]):
                _, before, _ = fresh_and_repeated(("generated", small), 1, args.repeats)
                _, after, _ = fresh_and_repeated(("generated", big), 1, args.repeats)
            walls.append((after.wall / before.wall) ** (1 / doublings))
            cpus.append((after.cpu / before.cpu) ** (1 / doublings))
        wall, cpu = statistics.median(walls), statistics.median(cpus)
        worst["wall"], worst["CPU"] = max(worst["wall"], wall), max(worst["CPU"], cpu)
        print(f"{small:>10} -> {big:<7} {wall:.2f}x (CPU {cpu:.2f}x)   "
              f"{min(walls):.2f}-{max(walls):.2f}x")
    for kind, rate in worst.items():
        print(f"worst growth per doubling from 10,000 statements ({kind}) {rate:.2f}x   "
              f"goal <= 2.1x{verdict(rate, 2.1)}")


def _log2(value):
    import math
    return math.log2(value)


def largest_fitting():
    """Statements of the largest generated program whose image fits instruction memory."""
    import _vesl_compiler as vesl
    low, high = 5, 5
    with quiet_stdout():
        while compile_once(vesl, generated(high * 2))[1]:
            high *= 2
        low, high = high, high * 2  # low fits, high does not
        while high - low > 5:
            middle = (low + high) // 10 * 5
            if compile_once(vesl, generated(middle))[1]:
                low = middle
            else:
                high = middle
    image, _ = vesl.compile_vesl(generated(low), DEVICE)
    return low, words_of(image)


def words_of(image):
    """Machine words of an image: the size of its .text section over 4."""
    import io
    from elftools.elf.elffile import ELFFile
    return ELFFile(io.BytesIO(image)).get_section_by_name(".text").data_size // 4


class Pinned:
    """This process and the children it starts run on one core meanwhile. On a
    shared machine one core may run the same work half again as fast as
    another, and which ones changes by the minute: a ratio taken on one core
    is the machine's state, not the compiler's, only when both sides ran there."""

    def __init__(self, core):
        self.core = core

    def __enter__(self):
        self.allowed = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {self.core})

    def __exit__(self, *exc):
        os.sched_setaffinity(0, self.allowed)


def ratio_of_pairs(what, pairs, goal):
    """One line: the median of the compile against tcc over pairs measured on
    one core each, wall and CPU, with the medians of the compile's times."""
    walls = [timing.wall / tcc.wall for timing, tcc in pairs]
    cpus = [timing.cpu / tcc.cpu for timing, tcc in pairs]
    timing = Timing([t.wall for t, _ in pairs], [t.cpu for t, _ in pairs])
    wall, cpu = statistics.median(walls), statistics.median(cpus)
    print(f"{what} {ms(timing.wall)} (CPU {ms(timing.cpu).strip()}) = {wall:5.2f}x tcc "
          f"(CPU {cpu:5.2f}x)   goal <= {goal:g}x: wall {verdict(wall, goal).strip()}, "
          f"CPU {verdict(cpu, goal).strip()}   (median of {len(pairs)} pairs, "
          f"{min(walls):.2f}-{max(walls):.2f}x)")


def section_largest(args):
    header(f"largest program that fits {DEVICE}'s instruction memory ({INSTRUCTION_MEMORY} words): "
           f"{args.pair_rounds} rounds, each a fresh process (first call, then {args.repeats} "
           f"repeated) and tcc -c, both on one core, the next round on the next core")
    statements, words = largest_fitting()
    print(f"{statements} statements fit ({words} words; {statements + 5} do not)")
    if shutil.which("tcc") is None:
        first, repeated, _ = fresh_and_repeated(("generated", statements), args.fresh, args.repeats)
        print(f"first call {ms(first.wall)}, repeated {ms(repeated.wall)} (tcc not installed)")
        return
    cores = sorted(os.sched_getaffinity(0))
    firsts, repeats = [], []
    for round_ in range(args.pair_rounds):
        with Pinned(cores[round_ % len(cores)]):
            tcc = tcc_timing(statements, args.tcc_samples)
            first, repeated, _ = fresh_and_repeated(("generated", statements), 1, args.repeats)
        firsts.append((first, tcc))
        repeats.append((repeated, tcc))
    tcc = Timing([t.wall for _, t in firsts], [t.cpu for _, t in firsts])
    print(f"tcc -c     {ms(tcc.wall)} (CPU {ms(tcc.cpu).strip()})")
    ratio_of_pairs("first call", firsts, 3)
    ratio_of_pairs("repeated  ", repeats, 2)


def compiles_per_second(vesl, code, threads, calls_per_thread):
    """Compiles per second, CPU time and minor page faults per compile of
    `threads` threads that each compiled once before the clock starts (a new
    thread's first compile fills a new allocator arena)."""
    ready = threading.Barrier(threads + 1)
    done = threading.Barrier(threads + 1)

    def worker():
        vesl.compile_vesl(code, DEVICE)
        ready.wait()
        for _ in range(calls_per_thread):
            vesl.compile_vesl(code, DEVICE)
        done.wait()

    pool = [threading.Thread(target=worker) for _ in range(threads)]
    for thread in pool:
        thread.start()
    ready.wait()
    faults, cpu, start = minor_faults(), time.process_time(), time.perf_counter()
    done.wait()
    wall = time.perf_counter() - start
    cpu, faults = time.process_time() - cpu, minor_faults() - faults
    for thread in pool:
        thread.join()
    calls = threads * calls_per_thread
    return calls / wall, cpu / calls, faults / calls


def section_threads(args):
    import _vesl_compiler as vesl
    code = medium_program()
    cores = len(os.sched_getaffinity(0))
    header(f"the 800-line program on {DEVICE}: one thread against four ({cores} cores usable)")
    with quiet_stdout():
        vesl.compile_vesl(code, DEVICE)
    rates, cpus = {}, {}
    for threads in (1, 4):
        samples = [compiles_per_second(vesl, code, threads, args.thread_calls)
                   for _ in range(args.thread_rounds)]
        rate = statistics.median(s[0] for s in samples)
        cpu = statistics.median(s[1] for s in samples)
        faults = statistics.median(s[2] for s in samples)
        rates[threads], cpus[threads] = rate, cpu
        # On a loaded machine the threads get fewer cores than they ask for.
        print(f"{threads} thread{'s' if threads > 1 else ' '}: {rate:8.1f} compiles/s, CPU "
              f"{cpu * 1e3:6.2f} ms and {faults:7.1f} minor page faults per compile, "
              f"{rate * cpu:4.2f} cores busy")
    speedup = rates[4] / rates[1]
    print(f"four threads give {speedup:.2f}x the compiles per second of one   goal >= 3x"
          f"{verdict(speedup, 3.0, lower_is_better=False)}")
    # Contention shows as CPU time per compile growing with the threads; with
    # four free cores the speed-up would be four times the ratio below.
    print(f"CPU time per compile, four threads against one: {cpus[4] / cpus[1]:.2f}x "
          f"(four free cores would give {4 * cpus[1] / cpus[4]:.2f}x the compiles per second)")
    # Four processes share nothing: what they reach is what the machine allows now.
    processes = statistics.median(compiles_per_second_of_processes(4, args.thread_calls)
                                  for _ in range(args.thread_rounds))
    print(f"four separate processes: {processes:8.1f} compiles/s; four threads reach "
          f"{rates[4] / processes:.2f}x of that")


def section_steady(args):
    import _vesl_compiler as vesl
    header(f"steady repeated compiles in one process ({args.steady_calls} calls each)")
    for statements in (1000, 1100):
        code = generated(statements)
        with quiet_stdout():
            for _ in range(5):
                vesl.compile_vesl(code, DEVICE)
            rss = resident_kib()
            faults = minor_faults()
            samples = []
            for _ in range(args.steady_calls):
                samples.append(compile_once(vesl, code)[0])
            faults = (minor_faults() - faults) / args.steady_calls
        print(f"{statements} statements: median {ms(statistics.median(samples))}, "
              f"{faults:8.1f} minor page faults per call ({faults * 4:7.0f} KiB), resident "
              f"{rss // 1024} -> {resident_kib() // 1024} MiB   goal: ~0 faults per call"
              f"{verdict(faults, 16)}")


def section_memory(args):
    statements = 100000
    header(f"peak memory at {statements} statements (fresh process, the call's peak resident "
           f"memory above what was resident before it)")
    result, _ = run_child(("generated", statements))
    per_statement = result["peak_kib"] * 1024 / statements
    print(f"peak {result['peak_kib'] / 1024:7.1f} MiB = {per_statement:7.0f} bytes per statement   "
          f"goal <= 1024 bytes{verdict(per_statement, 1024)}")


SECTIONS = {"trivial": section_trivial, "growth": section_growth, "largest": section_largest,
            "threads": section_threads, "steady": section_steady, "memory": section_memory}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child_main(json.loads(sys.argv[2]))
        return
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true",
                        help="fewer samples and programs up to 20,000 statements")
    parser.add_argument("--only", default=",".join(SECTIONS),
                        help="comma-separated sections to run: " + ", ".join(SECTIONS))
    args = parser.parse_args()
    args.calls = 2000
    args.sizes = [1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000]
    args.fresh, args.repeats, args.tcc_samples = 3, 3, 5
    args.pair_rounds, args.growth_rounds = 8, 5
    args.thread_calls, args.thread_rounds, args.steady_calls = 40, 3, 100
    if args.quick:
        args.sizes = [1000, 2000, 10000, 20000]
        args.fresh, args.repeats, args.tcc_samples = 1, 2, 3
        args.pair_rounds, args.growth_rounds = 2, 1
        args.thread_calls, args.thread_rounds, args.steady_calls = 20, 1, 30
    load = os.getloadavg()
    print(f"machine: {os.cpu_count()} cores, {len(os.sched_getaffinity(0))} usable, load average "
          f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
    for name in args.only.split(","):
        SECTIONS[name.strip()](args)


if __name__ == "__main__":
    main()
