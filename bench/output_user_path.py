"""compile_vesl as a user meets it: called from Python, image included, both as
the first call of a fresh process and repeated in one process, with `tcc -c`
on the same program written in C timed in the same run. Each figure is
printed beside its goal.

    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py
    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py --quick
    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py --only trivial,threads
    PYTHONPATH=build/python /usr/bin/python3 bench/output_user_path.py --only growth --shapes while,for

Sections (--only takes a comma-separated list of them):
  trivial   `var x = 1;` called 2,000 times: best and median; page faults,
            thread starts and memory mappings per call
  growth    each program shape (see bench/output_program_shapes.py) at 2,000
            to 16,000 rounds (the former single shape, "mixed", at 1,000 to
            200,000 statements): first call in a fresh process, repeated
            calls, tcc -c, and the growth per doubling between neighbouring
            sizes measured on one core; the worst shape decides, and each loop
            shape is set against its `if` twin at 8,000 rounds
  largest   the largest program of each shape that fits a KELMDI instrument's
            instruction memory (32,768 words): first and repeated call vs tcc,
            each pair measured on one core
  threads   the 800-line program on one thread and on four: compiles per second
  steady    a 1,000-statement program compiled again and again: minor page
            faults per call (memory returned to the system and faulted in again)
  memory    peak memory per statement at 100,000 statements of each shape
            (fresh process; --quick: of the shapes with a goal)

--shapes takes a comma-separated list of shapes for growth, largest and
memory (growth adds the `if` twin of each loop shape). A shape that grows
quadratically would take minutes: a size whose call is predicted over a cap
is left out (and shown), slow calls get fewer repeats and slow shapes fewer
rounds.

Programs too large for the instrument fail at the program-size check after
the whole pipeline has run; they are timed all the same (marked "*": no image
written). The machine's load is printed first: timings on a loaded machine are
noisy, which is why every figure is a median (or a count). Beside each wall
time the CPU time (user and system) is given: the load of a shared machine
disturbs it much less, so a ratio to tcc is judged on both.
"""

import argparse
import json
import math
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
from output_program_shapes import BY_NAME, SHAPES, TOO_LARGE, pick  # noqa: E402

DEVICE = "KELMDI4"
INSTRUCTION_MEMORY = 32768
TRIVIAL = "var x = 1;\n"

# ---- programs ----------------------------------------------------------------
# A program is ("trivial", 0), ("medium", 0) or (shape name, rounds).

def program_for(program):
    kind, size = program
    if kind == "trivial":
        return TRIVIAL
    if kind == "medium":
        return medium_program()  # the 800-line program
    return BY_NAME[kind].vesl(size)


# ---- measuring in this process ------------------------------------------------

def compile_once(vesl, code):
    """Seconds of one call, and whether it produced an image."""
    return compile_timed(vesl, code)[0::2]


def compile_timed(vesl, code):
    """Wall and CPU seconds of one call, and whether it produced an image."""
    start, cpu = time.perf_counter(), time.process_time()
    fitted = compile_or_size(vesl, code)[0]
    return time.perf_counter() - start, time.process_time() - cpu, fitted


def compile_or_size(vesl, code):
    """(True, image) for a program that compiled, (False, its instruction count)
    for one that ended at the program-size check. Any other failure is a fault of
    the benchmark's programs and stops it."""
    try:
        return True, vesl.compile_vesl(code, DEVICE)[0]
    except RuntimeError as error:
        too_large = TOO_LARGE.search(str(error))
        if too_large is None:
            raise
        return False, int(too_large.group(1))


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
        # A slow program gets fewer repeats: at least one, then more only while
        # they stay within the request's budget of seconds.
        budget, spent, repeated = request.get("budget", float("inf")), first, []
        while len(repeated) < repeats and (not repeated or spent + repeated[-1][0] <= budget):
            repeated.append(compile_timed(vesl, code)[:2])
            spent += repeated[-1][0]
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


def run_child(program, repeats=0, count_calls=0, prefix=(), timeout=None, **extra):
    result = subprocess.run(child_command(program, repeats, count_calls, prefix, **extra),
                            capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"child for {program} failed:\n{result.stderr}")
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


def fresh_and_repeated(program, fresh_samples, repeats, budget=float("inf")):
    """First calls (one fresh process each) and the repeated calls of the first
    process, as Timings (repeated None without repeats)."""
    results = [run_child(program, repeats if i == 0 else 0, budget=budget)[0]
               for i in range(fresh_samples)]
    first = Timing([r["first"] for r in results], [r["first_cpu"] for r in results])
    again = results[0]["repeated"]
    repeated = Timing([r[0] for r in again], [r[1] for r in again]) if repeats else None
    return first, repeated, results


def tcc_timing(shape, rounds, samples):
    """`tcc -c` on the shape's program in C: a Timing, None without tcc."""
    if shutil.which("tcc") is None:
        return None
    with tempfile.TemporaryDirectory() as folder:
        source = pathlib.Path(folder) / "program.c"
        source.write_text(shape.c(rounds))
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


# ---- shapes: growth --------------------------------------------------------------
# Growth is judged per shape from JUDGED_FROM rounds on: a shape that grows
# faster than its goal per doubling is a fault of the compiler (a pass that
# is quadratic in something that shape has), whatever the other shapes do.

JUDGED_FROM = 2000
GROWTH_GOAL = 2.2
TWIN_GOAL = 2.0


def growth_goal(shape):
    return 2.1 if shape.name == "mixed" else GROWTH_GOAL  # the former single shape's goal


def with_twins(shapes):
    """The shapes and the `if` twin of each loop shape among them, in table order."""
    wanted = {shape.name for shape in shapes} | {shape.twin for shape in shapes if shape.twin}
    return [shape for shape in SHAPES if shape.name in wanted]


class ShapeGrowth:
    """One shape's runs: per size a (first, repeated) pair of Timings per round,
    and the sizes left out because a call was predicted over the cap."""

    def __init__(self, shape, sizes):
        self.shape, self.sizes = shape, sizes
        self.runs = {size: [] for size in sizes}
        self.skipped = {}  # size -> predicted seconds of a call
        self.fitted = {}  # size -> whether the program fits the instruction memory

    def measured(self):
        return [size for size in self.sizes if self.runs[size]]

    def repeated(self, size):
        """The repeated call at `size`, the median over the rounds of each round's
        best (a Timing); None where not measured."""
        runs = self.runs.get(size)
        if not runs:
            return None
        return Timing([r.wall for _, r in runs], [r.cpu for _, r in runs])

    def skip_after(self, size, cap):
        """After the first round's run of `size`: leave out the larger sizes whose
        call would take longer than `cap` seconds, at the growth seen so far (at
        least the goal's). The second size from JUDGED_FROM is allowed three
        times the cap, so that the growth of a slow shape is still judged."""
        index = self.sizes.index(size)
        seconds = self.runs[size][-1][1].wall
        rate = growth_goal(self.shape)
        if index > 0 and self.runs[self.sizes[index - 1]]:
            smaller = self.sizes[index - 1]
            rate = max(rate, (seconds / self.runs[smaller][-1][1].wall)
                       ** (1 / math.log2(size / smaller)))
        judged = [each for each in self.sizes if each >= JUDGED_FROM]
        for bigger in self.sizes[index + 1:]:
            predicted = seconds * rate ** math.log2(bigger / size)
            allowed = 3 * cap if judged[1:2] == [bigger] else cap
            if predicted > allowed or self.skipped:
                self.skipped[bigger] = predicted

    def pairs(self):
        """(small, big, wall rates, CPU rates) per doubling for neighbouring
        measured sizes: one rate per round in which both ran (on one core)."""
        sizes = self.measured()
        result = []
        for small, big in zip(sizes, sizes[1:]):
            doublings = math.log2(big / small)
            rounds = zip(self.runs[small], self.runs[big])
            rates = [((b.wall / a.wall) ** (1 / doublings), (b.cpu / a.cpu) ** (1 / doublings))
                     for (_, a), (_, b) in rounds]
            result.append((small, big, [w for w, _ in rates], [c for _, c in rates]))
        return result

    def judged(self):
        """(rate, wall, CPU, small, big): the growth per doubling over the whole
        judged range, from JUDGED_FROM rounds to the largest size measured, as
        the median over the rounds of each round's ratio (a round runs both on
        one core). Its rate is the smaller of wall and CPU: a load on the core
        raises one of them for a while, a compile that grows too fast raises
        both. One pair of neighbouring sizes swings by a fifth on a loaded
        machine; over the whole range the swing is spread over all its
        doublings, and a shape that is quadratic anywhere in it still shows
        far above the goal. None when fewer than two judged sizes were measured."""
        sizes = [size for size in self.measured() if size >= JUDGED_FROM]
        if len(sizes) < 2:
            return None
        small, big = sizes[0], sizes[-1]
        doublings = math.log2(big / small)
        rounds = list(zip(self.runs[small], self.runs[big]))
        wall = statistics.median((b.wall / a.wall) ** (1 / doublings) for (_, a), (_, b) in rounds)
        cpu = statistics.median((b.cpu / a.cpu) ** (1 / doublings) for (_, a), (_, b) in rounds)
        return min(wall, cpu), wall, cpu, small, big

    def worst_pair(self):
        """(wall, small, big) of the judged neighbouring pair that grew fastest."""
        pairs = [(statistics.median(walls), small, big) for small, big, walls, _ in self.pairs()
                 if small >= JUDGED_FROM]
        return max(pairs) if pairs else None


def measure_growth(shape, sizes, args):
    """Rounds of the shape's sizes one after the other in fresh processes, all
    on one core, the next round on the next core: the growth between two
    neighbouring sizes is taken within a round, on one core. Slow shapes get
    fewer rounds (at least one) and lose the sizes over the call cap."""
    growth = ShapeGrowth(shape, sizes)
    cores = sorted(os.sched_getaffinity(0))
    start = time.perf_counter()
    for round_ in range(args.growth_rounds):
        if round_ > 0 and time.perf_counter() - start > args.shape_budget:
            break
        with Pinned(cores[round_ % len(cores)]):
            for size in sizes:
                if size in growth.skipped:
                    break
                first, _, results = fresh_and_repeated((shape.name, size), 1, args.repeats,
                                                       budget=args.call_cap)
                # The best of the repeated calls: on a loaded machine a call is
                # only ever made slower, and one slow call of few would decide.
                wall, cpu = min(results[0]["repeated"])
                growth.runs[size].append((first, Timing([wall], [cpu])))
                growth.fitted[size] = results[0]["fitted"]
                if round_ == 0:
                    growth.skip_after(size, args.call_cap)
    return growth


def print_growth(growth, args):
    shape = growth.shape
    print(f"-- {shape.name}: {shape.about} ({shape.statements_per_round} statement"
          f"{'s' if shape.statements_per_round > 1 else ''} a round; "
          f"{len(growth.runs[growth.sizes[0]])} round(s))")
    print(f"{'rounds':>8} {'first call':>12} {'repeated':>12} {'tcc -c':>12} "
          f"{'first/tcc':>9} {'rep/tcc':>8}   growth/doubling (CPU), range over rounds")
    rates = {big: (walls, cpus) for _, big, walls, cpus in growth.pairs()}
    for size in growth.sizes:
        if size in growth.skipped:
            print(f"{size:>8}  left out: a call would take about {growth.skipped[size]:.1f} s "
                  f"(cap {args.call_cap:g} s)")
            continue
        runs = growth.runs[size]
        first = Timing([f.wall for f, _ in runs], [f.cpu for f, _ in runs])
        repeated = growth.repeated(size)
        tcc = tcc_timing(shape, size, args.tcc_samples)
        fitted = growth.fitted[size]
        ratios = (f"{first.wall / tcc.wall:8.1f}x {repeated.wall / tcc.wall:7.1f}x"
                  if tcc else f"{'-':>9} {'-':>8}")
        rate = ""
        if size in rates:
            walls, cpus = rates[size]
            rate = (f"{statistics.median(walls):.2f}x ({statistics.median(cpus):.2f}x)"
                    f"  {min(walls):.2f}-{max(walls):.2f}x")
        print(f"{size:>8}{' ' if fitted else '*'}{ms(first.wall)}  {ms(repeated.wall)}  "
              f"{ms(tcc.wall if tcc else None)} {ratios}   {rate}")
        cpu_ratios = (f"{first.cpu / tcc.cpu:8.1f}x {repeated.cpu / tcc.cpu:7.1f}x"
                      if tcc else f"{'-':>9} {'-':>8}")
        print(f"{'(CPU)':>8} {ms(first.cpu)}  {ms(repeated.cpu)}  "
              f"{ms(tcc.cpu if tcc else None)} {cpu_ratios}")


def section_growth(args):
    shapes = with_twins(args.shapes)
    header(f"growth per shape on {DEVICE}: each round runs a shape's sizes one after the other "
           f"on one core (fresh process each: first call, then the best of up to {args.repeats} "
           f"repeated), the next round on the next core; figures are medians over the rounds (up to "
           f"{args.growth_rounds}); '*' marks a program too large for the instrument (timed to "
           f"its program-size check)")
    results = []
    for shape in shapes:
        sizes = args.mixed_sizes if shape.name == "mixed" else args.sizes
        growth = measure_growth(shape, sizes, args)
        print_growth(growth, args)
        results.append(growth)
    judge_growth(results)
    judge_twins({growth.shape.name: growth for growth in results}, args)


def judge_growth(results):
    print(f"growth per doubling of the repeated call from {JUDGED_FROM:,} rounds to the largest "
          f"size measured, per shape (judged on the smaller of wall and CPU; the worst pair of "
          f"neighbouring sizes beside it):")
    faults, worst_of_all = [], None
    for growth in results:
        judged, goal = growth.judged(), growth_goal(growth.shape)
        name = growth.shape.name
        if judged is None:
            print(f"{name:>9}   not measured: its second size from {JUDGED_FROM:,} rounds was "
                  f"predicted over three times the call cap{verdict(1, 0)}")
            faults.append(name)
            continue
        rate, wall, cpu, small, big = judged
        pair_wall, pair_small, pair_big = growth.worst_pair()
        line = (f"{name:>9} {wall:6.2f}x (CPU {cpu:.2f}x) {small:>6,} -> {big:<6,}  worst pair "
                f"{pair_wall:.2f}x ({pair_small:,} -> {pair_big:,})   goal <= {goal:g}x"
                f"{verdict(rate, goal)}")
        if rate > goal:
            faults.append(name)
            line += "  <- grows faster than the goal: a fault to find in this shape"
        print(line)
        if worst_of_all is None or rate > worst_of_all[0]:
            worst_of_all = (rate, name)
    if worst_of_all is not None:
        print(f"worst shape: {worst_of_all[1]} at {worst_of_all[0]:.2f}x per doubling   goal: every "
              f"shape within its goal{verdict(len(faults), 0)}"
              + (f" ({', '.join(faults)})" if faults else ""))


def judge_twins(by_name, args):
    rounds = args.twin_rounds
    loops = [growth for growth in by_name.values() if growth.shape.loop]
    if not loops:
        return
    print(f"each loop shape against its `if` twin at {rounds:,} rounds (repeated call):")
    for growth in loops:
        twin = by_name[growth.shape.twin]
        twin_time = twin.repeated(rounds)
        loop_time = growth.repeated(rounds)
        name = f"{growth.shape.name:>9} vs {twin.shape.name:<5}"
        if twin_time is None:
            print(f"{name} the twin was not measured at {rounds:,} rounds")
        elif loop_time is None and rounds in growth.skipped:
            ratio = growth.skipped[rounds] / twin_time.wall
            print(f"{name} about {growth.skipped[rounds] * 1e3:9.0f} ms (predicted, left out) / "
                  f"{ms(twin_time.wall).strip()} = {ratio:6.1f}x   goal <= {TWIN_GOAL:g}x"
                  f"{verdict(ratio, TWIN_GOAL)}")
        elif loop_time is None:
            print(f"{name} not measured at {rounds:,} rounds")
        else:
            wall, cpu = loop_time.wall / twin_time.wall, loop_time.cpu / twin_time.cpu
            print(f"{name} {ms(loop_time.wall)} / {ms(twin_time.wall).strip()} = {wall:6.1f}x "
                  f"(CPU {cpu:.1f}x)   goal <= {TWIN_GOAL:g}x: wall {verdict(wall, TWIN_GOAL).strip()}, "
                  f"CPU {verdict(cpu, TWIN_GOAL).strip()}")


# ---- shapes: the largest program that fits ---------------------------------------------

def largest_fitting(shape):
    """Rounds of the shape's largest program whose image fits instruction memory,
    and its words. A round adds the same instructions each time, so two small
    programs predict the answer and a few compiles near it confirm it."""
    import _vesl_compiler as vesl

    def size(rounds):
        fitted, result = compile_or_size(vesl, shape.vesl(rounds))
        return fitted, words_of(result) if fitted else result

    with quiet_stdout():
        small, big = size(100)[1], size(200)[1]
        per_round = max(1e-9, (big - small) / 100)
        guess = max(1, 100 + int((INSTRUCTION_MEMORY - small) / per_round))
        low, high, step = None, None, 1  # low fits, high does not
        rounds = guess
        while low is None or high is None:
            fitted, words = size(rounds)
            if fitted:
                low, fitting_words = rounds, words
                rounds = rounds + step if high is None else rounds
            else:
                high = rounds
                rounds = max(1, rounds - step) if low is None else rounds
            step *= 2
        while high - low > 1:
            middle = (low + high) // 2
            fitted, words = size(middle)
            if fitted:
                low, fitting_words = middle, words
            else:
                high = middle
    return low, fitting_words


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
    one core each, wall and CPU, with the medians of the compile's times.
    Returns whether both met the goal."""
    walls = [timing.wall / tcc.wall for timing, tcc in pairs]
    cpus = [timing.cpu / tcc.cpu for timing, tcc in pairs]
    timing = Timing([t.wall for t, _ in pairs], [t.cpu for t, _ in pairs])
    wall, cpu = statistics.median(walls), statistics.median(cpus)
    print(f"  {what} {ms(timing.wall)} (CPU {ms(timing.cpu).strip()}) = {wall:5.2f}x tcc "
          f"(CPU {cpu:5.2f}x)   goal <= {goal:g}x: wall {verdict(wall, goal).strip()}, "
          f"CPU {verdict(cpu, goal).strip()}   (median of {len(pairs)} pairs, "
          f"{min(walls):.2f}-{max(walls):.2f}x)")
    return wall <= goal and cpu <= goal


def largest_goals(shape):
    """(first call, repeated) against tcc: a run-time loop in every round is
    allowed more than straight code."""
    return (4, 3) if shape.loop else (3, 2)


def largest_of_shape(shape, args):
    rounds, words = largest_fitting(shape)
    print(f"-- {shape.name}: {shape.about}: {rounds:,} rounds ({shape.statements(rounds):,} "
          f"statements, {words} words) fit; {rounds + 1:,} do not")
    program = (shape.name, rounds)
    if shutil.which("tcc") is None:
        first, repeated, _ = fresh_and_repeated(program, 1, args.repeats, budget=args.call_cap)
        print(f"  first call {ms(first.wall)}, repeated {ms(repeated.wall)} (tcc not installed)")
        return True
    cores = sorted(os.sched_getaffinity(0))
    firsts, repeats = [], []
    start = time.perf_counter()
    for round_ in range(args.pair_rounds):
        if round_ >= 2 and time.perf_counter() - start > args.shape_budget:
            break
        with Pinned(cores[round_ % len(cores)]):
            tcc = tcc_timing(shape, rounds, args.tcc_samples)
            first, repeated, _ = fresh_and_repeated(program, 1, args.repeats, budget=args.call_cap)
        firsts.append((first, tcc))
        repeats.append((repeated, tcc))
    tcc = Timing([t.wall for _, t in firsts], [t.cpu for _, t in firsts])
    print(f"  tcc -c     {ms(tcc.wall)} (CPU {ms(tcc.cpu).strip()})")
    first_goal, repeated_goal = largest_goals(shape)
    met = ratio_of_pairs("first call", firsts, first_goal)
    return ratio_of_pairs("repeated  ", repeats, repeated_goal) and met


def section_largest(args):
    header(f"largest program of each shape that fits {DEVICE}'s instruction memory "
           f"({INSTRUCTION_MEMORY} words): up to {args.pair_rounds} rounds, each a fresh process "
           f"(first call, then up to {args.repeats} repeated) and tcc -c, both on one core, the "
           f"next round on the next core")
    missed = [shape.name for shape in args.shapes if not largest_of_shape(shape, args)]
    print(f"shapes over their goals against tcc: {', '.join(missed) if missed else 'none'}")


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
        code = BY_NAME["mixed"].vesl(statements // 5)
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


MEMORY_STATEMENTS = 100000
MEMORY_GOAL = 1024  # bytes per statement
# The goal per statement holds for shapes whose statements are simple ones
# (and for the former single shape, whose goal it was); a statement holding a
# block or a loop, or a call whose body is inlined, makes several instructions,
# and its figure is shown only.
MEMORY_GOAL_SHAPES = {"mixed", "straight", "play"}
WORK_BUDGET = "too many instructions to compile"


def memory_rounds(shape, args):
    """Rounds for the shape's memory figure: 100,000 statements, or fewer where
    two small first calls predict a call over the memory cap at that size (a
    shape that grows quadratically would take minutes)."""
    target = math.ceil(MEMORY_STATEMENTS / shape.statements_per_round)
    probes = [run_child((shape.name, rounds))[0]["first"] for rounds in (1000, 2000)]
    exponent = min(3.0, max(1.0, math.log2(probes[1] / probes[0])))

    def predicted(rounds):
        return probes[1] * (rounds / 2000) ** exponent

    rounds = target
    while rounds > 2000 and predicted(rounds) > args.memory_cap:
        rounds = max(2000, rounds // 2)
    note = "" if rounds == target else (f"  (fewer: {MEMORY_STATEMENTS:,} statements would take "
                                        f"about {predicted(target):.0f} s)")
    return rounds, note


def peak_within_budget(shape, rounds, note, cap):
    """The child's result at `rounds`, halved while the program is more than the
    compile's work budget allows, or while its child takes more than twice the
    cap (two small calls mispredict a shape whose quadratic part shows late)."""
    while True:
        try:
            return run_child((shape.name, rounds), timeout=2 * cap)[0], rounds, note
        except subprocess.TimeoutExpired:
            note = f"  (fewer: at {shape.statements(rounds):,} statements a call took over {2 * cap:g} s)"
        except RuntimeError as failure:
            if WORK_BUDGET not in str(failure) or rounds < 2:
                raise
            note = f"  (fewer: {MEMORY_STATEMENTS:,} statements are over the compile's work budget)"
        rounds //= 2


def section_memory(args):
    # --quick: only the shapes that have a goal here.
    shapes = [shape for shape in args.shapes
              if not args.quick or shape.name in MEMORY_GOAL_SHAPES]
    header(f"peak memory per statement at {MEMORY_STATEMENTS:,} statements of "
           f"{'the shapes with a goal' if args.quick else 'each shape'} (fresh process, the "
           f"call's peak resident memory above what was resident before it)")
    for shape in shapes:
        result, rounds, note = peak_within_budget(shape, *memory_rounds(shape, args),
                                                  args.memory_cap)
        statements = shape.statements(rounds)
        per_statement = result["peak_kib"] * 1024 / statements
        goal = (f"goal <= {MEMORY_GOAL} bytes{verdict(per_statement, MEMORY_GOAL)}"
                if shape.name in MEMORY_GOAL_SHAPES else "(its statements hold blocks: no goal)")
        print(f"{shape.name:>9} {statements:>7} statements: peak {result['peak_kib'] / 1024:7.1f} MiB "
              f"= {per_statement:7.0f} bytes per statement   {goal}{note}")


SECTIONS = {"trivial": section_trivial, "growth": section_growth, "largest": section_largest,
            "threads": section_threads, "steady": section_steady, "memory": section_memory}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child_main(json.loads(sys.argv[2]))
        return
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true",
                        help="fewer samples, fewer sizes and lower time caps")
    parser.add_argument("--only", default=",".join(SECTIONS),
                        help="comma-separated sections to run: " + ", ".join(SECTIONS))
    parser.add_argument("--shapes", default="all",
                        help="comma-separated program shapes of the growth, largest and memory "
                             "sections: " + ", ".join(shape.name for shape in SHAPES))
    args = parser.parse_args()
    args.shapes = pick(args.shapes)
    args.calls = 2000
    # Rounds of each shape; the former single shape keeps its former sizes
    # (1,000 to 200,000 statements).
    args.sizes = [2000, 4000, 8000, 16000]
    args.mixed_sizes = [200, 400, 1000, 2000, 4000, 10000, 20000, 40000]
    args.twin_rounds = 8000
    args.repeats, args.tcc_samples = 3, 5
    args.pair_rounds, args.growth_rounds = 8, 5
    # Seconds: a call predicted over call_cap is left out; a shape's rounds
    # stop once it has taken shape_budget; a memory figure is taken at fewer
    # statements where its call is predicted over memory_cap.
    args.call_cap, args.shape_budget, args.memory_cap = 4.0, 20.0, 15.0
    args.thread_calls, args.thread_rounds, args.steady_calls = 40, 3, 100
    if args.quick:
        args.sizes = [2000, 4000, 8000]
        args.mixed_sizes = [200, 400, 2000, 4000]
        args.repeats, args.tcc_samples = 2, 3
        args.pair_rounds, args.growth_rounds = 2, 2
        args.call_cap, args.shape_budget, args.memory_cap = 1.5, 1.5, 5.0
        args.thread_calls, args.thread_rounds, args.steady_calls = 20, 1, 30
    load = os.getloadavg()
    print(f"machine: {os.cpu_count()} cores, {len(os.sched_getaffinity(0))} usable, load average "
          f"{load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
    for name in args.only.split(","):
        start = time.perf_counter()
        SECTIONS[name.strip()](args)
        print(f"({name.strip()}: {time.perf_counter() - start:.0f} s)")


if __name__ == "__main__":
    main()
