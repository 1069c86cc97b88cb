"""Output corpus: compiles a fixed set of programs for every target and keeps a
digest of each outcome (image and report, or the error text), so that work on
speed or structure can show that no output changed.

    PYTHONPATH=build/python python3 scripts/corpus_check.py record before.json
    ... change, rebuild ...
    PYTHONPATH=build/python python3 scripts/corpus_check.py record after.json
    python3 scripts/corpus_check.py compare before.json after.json

The corpus: the examples, generated programs of the whole-compilation
benchmark's shape, a few hundred seeded random programs over the language's
statements, built-ins and waveform functions (valid and broken ones), and,
with --with-pytest, every compile_vesl call the Python tests make (digested as
the tests run, with a fixed temporary folder so that paths repeat).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent

TARGETS = [
    ("RASKKA", {}),
    ("RASKTE", {}),
    ("VANTOR8", {"samplerate": 2.4e9}),
    ("KELMTE4", {}),
    ("KELMDI8", {}),
    ("KELMFO", {"sequencer": "sg"}),
]


def digest_outcome(call):
    """Digest of one call's outcome: the image and report, or the error's type and text."""
    try:
        image, report = call()
        h = hashlib.sha256(image)
        h.update(json.dumps(report, sort_keys=True).encode())
        return "ok:" + h.hexdigest()
    except Exception as failure:  # every failure is part of the output
        text = f"{type(failure).__name__}:{failure}"
        return "err:" + hashlib.sha256(text.encode()).hexdigest()


# ---- generated programs ----------------------------------------------------

def bench_program(statements):
    """The whole-compilation benchmark's program shape."""
    lines = ["var f(var p) {", "  return p + 1;", "}", "var v0 = 1;"]
    for i in range(1, statements // 5 + 1):
        lines += [f"var v{i} = v{i - 1} * 3 + {i};",
                  f"cvar c{i} = {i} * 2 + 1;",
                  f"if (v{i} > c{i}) {{", f"  v{i} = v{i} - 1;", "} else {", f"  v{i} = v{i} + 2;", "}",
                  f"v{i} = f(v{i});",
                  f"v{i} += c{i};"]
    return "\n".join(lines) + "\n"


WAVE_EXPRESSIONS = [
    "zeros({n})", "ones({n})", "sine({n}, 1.0, 0, {k})", "cosine({n}, 0.5, 0.1, {k})",
    "gauss({n}, {h}, {q})", "drag({n}, {h}, {q})", "rect({n}, 0.5)", "ramp({n}, -0.5, 0.5)",
    "sinc({n}, {h}, {q})", "triangle({n}, 0.8, 0, {k})", "sawtooth({n}, 0.7, 0.2, {k})",
    "blackman({n}, 1.0, 0.16)", "hann({n}, 1.0)",
    "randomUniform({n})", "randomGauss({n}, 1.0, 0.0, 0.2)", "marker({n}, 1)",
]


class ProgramMaker:
    """Seeded random programs: declarations, arithmetic, loops, switches,
    functions, waves and plays, with now and then a deliberate mistake."""

    def __init__(self, seed, device):
        self.rng = random.Random(seed)
        self.tarvik = device.startswith("RASK")
        self.plays = not device.startswith("KELMTE")
        # One deliberate mistake in about one program of six.
        self.mistake_at = self.rng.randint(0, 60) if self.rng.random() < 0.17 else -1
        self.statements_made = 0
        # Inside a run-time branch or loop: no cvar loops, no wave declarations.
        self.run_time_depth = 0
        self.vars = []
        self.cvars = []
        self.waves = []
        self.lines = []
        self.counter = 0

    def name(self, prefix):
        self.counter += 1
        return f"{prefix}{self.counter}"

    def expr(self, depth=0):
        """A run-time expression: var with var only where the language allows it
        (sums, differences and comparisons), otherwise var with a literal."""
        r = self.rng
        leaves = [str(r.randint(0, 40))]
        leaves += self.vars[-4:] + self.cvars[-2:]
        if depth >= 2 or r.random() < 0.4:
            return r.choice(leaves)
        if r.random() < 0.5:
            op = r.choice(["+", "-", "<", ">", "==", "!=", "<=", ">="])
            return f"({self.expr(depth + 1)} {op} {self.expr(depth + 1)})"
        op = r.choice(["*", "&", "|", "<<", ">>", "+", "-"])
        return f"({self.expr(depth + 1)} {op} {r.randint(0, 5)})"

    def const_expr(self):
        r = self.rng
        if self.cvars and r.random() < 0.5:
            return f"({r.choice(self.cvars)} + {r.randint(0, 3)})"
        return str(r.randint(0, 6))

    def wave_expr(self):
        r = self.rng
        n = r.choice([64, 128, 256, 1024])
        template = r.choice(WAVE_EXPRESSIONS)
        text = template.format(n=n, h=n // 2, q=max(n // 8, 1), k=r.randint(1, 4))
        if self.waves and r.random() < 0.3:
            other = r.choice(self.waves)
            text = f"{other} * 0.5" if r.random() < 0.5 else f"join({other}, {text})"
        return text

    def statement(self, depth):
        r = self.rng
        pick = r.random()
        ind = "  " * depth
        self.statements_made += 1
        if self.statements_made == self.mistake_at:
            # A deliberate mistake: an unknown name, a missing operand or a wrong argument.
            self.lines.append(ind + r.choice(["unknownName = 3;", "var = ;", "wait();",
                                              "playWave(1, nowave);", "setUserReg(99, 1);"]))
            return
        runtime = self.run_time_depth > 0
        if pick < 0.14 or not self.vars:
            v = self.name("v")
            self.lines.append(f"{ind}var {v} = {self.expr()};")
            self.vars.append(v)
        elif pick < 0.24:
            v = r.choice(self.vars)
            self.lines.append(f"{ind}{v} {r.choice(['=', '+=', '-='])} {self.expr()};")
        elif pick < 0.28:
            self.lines.append(f"{ind}{r.choice(self.vars)}{r.choice(['++', '--'])};")
        elif pick < 0.34 and depth < 3:
            self.lines.append(f"{ind}if ({self.expr()}) {{")
            self.run_time_block(depth + 1, 2)
            if r.random() < 0.5:
                self.lines.append(f"{ind}}} else {{")
                self.run_time_block(depth + 1, 2)
            self.lines.append(f"{ind}}}")
        elif pick < 0.39 and depth < 3 and not runtime:
            c = self.name("c")
            self.lines.append(f"{ind}cvar {c};")
            self.lines.append(f"{ind}for ({c} = 0; {c} < {r.randint(0, 4)}; {c}++) {{")
            self.cvars.append(c)
            self.block(depth + 1, 2)
            self.cvars.remove(c)
            self.lines.append(f"{ind}}}")
        elif pick < 0.43 and depth < 3:
            self.lines.append(f"{ind}repeat ({r.randint(1, 9)}) {{")
            self.run_time_block(depth + 1, 2)
            self.lines.append(f"{ind}}}")
        elif pick < 0.47 and depth < 3:
            v = r.choice(self.vars)
            self.lines.append(f"{ind}while ({v} > 0) {{")
            self.lines.append(f"{ind}  {v} = {v} - 1;")
            self.run_time_block(depth + 1, 1)
            self.lines.append(f"{ind}}}")
        elif pick < 0.52 and depth < 3:
            subject = r.choice(self.vars) if r.random() < 0.6 else self.const_expr()
            body = self.run_time_block if subject in self.vars else self.block
            self.lines.append(f"{ind}switch ({subject}) {{")
            for value in sorted(r.sample(range(5), r.randint(1, 3))):
                self.lines.append(f"{ind}  case {value}:")
                body(depth + 2, 1)
            if r.random() < 0.6:
                self.lines.append(f"{ind}  default:")
                body(depth + 2, 1)
            self.lines.append(f"{ind}}}")
        elif pick < 0.58 and depth == 0:
            w = self.name("w")
            self.lines.append(f"{ind}wave {w} = {self.wave_expr()};")
            self.waves.append(w)
        elif pick < 0.66 and self.waves and self.plays:
            w = r.choice(self.waves)
            form = r.choice([f"playWave({w});", f"playWave(1, {w});", f"playWave(1, {w}, 2, {w});",
                             f"playWave(2, {w});", f"playWave({w}, {w});"])
            self.lines.append(f"{ind}{form}")
        elif pick < 0.70:
            self.lines.append(f"{ind}wait({r.choice(self.vars + [str(r.randint(0, 99))])});")
        elif pick < 0.74:
            self.lines.append(f"{ind}setUserReg({r.randint(0, 15)}, {self.expr()});")
        elif pick < 0.77:
            v = self.name("v")
            self.lines.append(f"{ind}var {v} = getUserReg({r.randint(0, 15)});")
            self.vars.append(v)
        elif pick < 0.80:
            self.lines.append(f"{ind}setTrigger({r.randint(0, 3)});")
        elif pick < 0.83:
            self.lines.append(f"{ind}waitDigTrigger({r.randint(1, 2)}{', 1' if self.tarvik else ''});")
        elif pick < 0.86:
            self.lines.append(f"{ind}playZero({r.choice([64, 512, 4096])});")
        elif pick < 0.88:
            self.lines.append(f"{ind}info(\"value %1%\", {self.const_expr()});")
        elif pick < 0.92:
            self.lines.append(f"{ind}{r.choice(self.vars)} = twice({self.expr()});")
        elif pick < 0.94:
            self.lines.append(f"{ind}setDIO({r.choice(self.vars)});")
        elif self.plays:
            self.lines.append(f"{ind}waitWave();")

    def run_time_block(self, depth, count):
        self.run_time_depth += 1
        self.block(depth, count)
        self.run_time_depth -= 1

    def block(self, depth, count):
        saved_vars = list(self.vars)
        for _ in range(self.rng.randint(1, count)):
            self.statement(depth)
        self.vars = saved_vars

    def program(self, statements):
        self.lines.append("var twice(var a) {\n  return a * 2;\n}")
        for _ in range(statements):
            self.statement(0)
        return "\n".join(self.lines) + "\n"


def generated_cases(count):
    for seed in range(count):
        device, kwargs = TARGETS[seed % len(TARGETS)]
        code = ProgramMaker(seed, device).program(12 + seed % 25)
        yield (f"random{seed}", code, device, "", 0, kwargs)


def corpus_cases(random_count):
    cases = []
    for path in sorted((ROOT / "examples").glob("*.vesl")):
        code = path.read_text()
        for device, kwargs in TARGETS:
            extra = dict(kwargs, wavepath=str(ROOT / "examples" / "waves"))
            cases.append((f"example {path.name}", code, device, "", 0, extra))
    for statements in (1000, 10000):
        for device, kwargs in TARGETS:
            cases.append((f"bench {statements}", bench_program(statements), device, "", 0, kwargs))
    cases.extend(generated_cases(random_count))
    return cases


def record_own(out, random_count):
    import _vesl_compiler as vesl
    results = {}
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(1)
    os.dup2(devnull, 1)
    try:
        # compile_vesl releases the interpreter lock: compile in threads.
        def run(case):
            name, code, device, options, index, kwargs = case
            return f"{name} {device}", digest_outcome(
                lambda: vesl.compile_vesl(code, device, options, index, **kwargs))
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            results.update(pool.map(run, corpus_cases(random_count)))
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    out.update(results)


PYTEST_PLUGIN = '''
import hashlib, json, os, re, threading
import pytest
import _vesl_compiler as vesl
_original = vesl.compile_vesl
_log_path = os.environ["VESL_CORPUS_LOG"]
_state = {"test": "", "seen": {}}
_lock = threading.Lock()

def _write(key, value):
    # Opened per line: tests redirect and close file descriptors of their own.
    with open(_log_path, "a") as log:
        log.write(json.dumps([key, value]) + "\\n")

def _recording(*args, **kwargs):
    # Keyed by the arguments, not the call order: threaded tests call in any order.
    shown = re.sub(r" at 0x[0-9a-f]+", "", repr((args, sorted(kwargs.items()))))
    what = hashlib.sha256(shown.encode()).hexdigest()[:16]
    with _lock:
        seen = _state["seen"]
        seen[what] = seen.get(what, 0) + 1
        key = f"pytest {_state['test']} {what} #{seen[what]}"
    try:
        image, report = _original(*args, **kwargs)
    except Exception as failure:
        text = f"{type(failure).__name__}:{failure}"
        _write(key, "err:" + hashlib.sha256(text.encode()).hexdigest())
        raise
    h = hashlib.sha256(image)
    h.update(json.dumps(report, sort_keys=True).encode())
    _write(key, "ok:" + h.hexdigest())
    return image, report

vesl.compile_vesl = _recording

@pytest.hookimpl(tryfirst=True)
def pytest_runtest_setup(item):
    _state["test"] = item.nodeid
    _state["seen"] = {}
'''


def record_pytest(out):
    with tempfile.TemporaryDirectory() as work:
        plugin = pathlib.Path(work) / "vesl_corpus_plugin.py"
        plugin.write_text(PYTEST_PLUGIN)
        log = pathlib.Path(work) / "log.jsonl"
        env = dict(os.environ, VESL_CORPUS_LOG=str(log),
                   PYTHONPATH=os.pathsep.join([work, os.environ.get("PYTHONPATH", "")]))
        basetemp = pathlib.Path(tempfile.gettempdir()) / "vesl_corpus_pytest"
        subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "vesl_corpus_plugin",
                        "-p", "no:randomly", "-p", "no:cacheprovider", f"--basetemp={basetemp}",
                        str(ROOT / "tests" / "python")], env=env, check=False,
                       stdout=subprocess.DEVNULL)
        for line in log.read_text().splitlines():
            key, value = json.loads(line)
            out[key] = value


def compare(before_path, after_path):
    before = json.loads(pathlib.Path(before_path).read_text())
    after = json.loads(pathlib.Path(after_path).read_text())
    changed = sorted(k for k in before.keys() & after.keys() if before[k] != after[k])
    only_before = sorted(before.keys() - after.keys())
    only_after = sorted(after.keys() - before.keys())
    for key in changed:
        print("changed:", key)
    for key in only_before:
        print("only before:", key)
    for key in only_after:
        print("only after:", key)
    same = len(before.keys() & after.keys()) - len(changed)
    print(f"{same} identical, {len(changed)} changed, {len(only_before)} only before, "
          f"{len(only_after)} only after")
    return 1 if changed or only_before or only_after else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="command", required=True)
    rec = sub.add_parser("record")
    rec.add_argument("out")
    rec.add_argument("--random", type=int, default=600, help="number of random programs")
    rec.add_argument("--with-pytest", action="store_true")
    cmp_ = sub.add_parser("compare")
    cmp_.add_argument("before")
    cmp_.add_argument("after")
    show = sub.add_parser("show", help="print one corpus case's program")
    show.add_argument("name")
    args = parser.parse_args()
    if args.command == "compare":
        return compare(args.before, args.after)
    if args.command == "show":
        for name, code, device, *_ in corpus_cases(100000):
            if f"{name} {device}" == args.name or name == args.name:
                print(f"// {device}\n{code}")
                return 0
        return 1
    results = {}
    record_own(results, args.random)
    if args.with_pytest:
        record_pytest(results)
    pathlib.Path(args.out).write_text(json.dumps(results, indent=0, sort_keys=True))
    print(f"{len(results)} cases recorded in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
