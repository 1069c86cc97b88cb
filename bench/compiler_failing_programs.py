"""Time and peak memory of compile_vesl for programs that fail (and, for
scale, the generated programs of 100,000 and 200,000 statements, which the
work budget must admit; they fail only at the target's instruction memory,
after the whole compilation): compile-time
loops in code that is not taken, loops whose step, condition or body reports
an error, deep nests of compile-time loops, a pulse sequence whose loop
condition never turns false, generated programs with loops, switches and
calls around an error, and shapes that stress one kind of evaluation work
each (scope lookups, nesting, text, waveform samples). Each program is
compiled in a fresh interpreter, so that its peak memory is its own.

    PYTHONPATH=build/python python3 bench/compiler_failing_programs.py [--only NAME] [--device KELMDI8]
"""

import argparse
import json
import os
import pathlib
import random
import subprocess
import sys
import textwrap

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
from corpus_check import bench_program  # noqa: E402  the whole-compilation benchmark's shape

CHILD = textwrap.dedent("""
    import json, resource, sys, time
    import _vesl_compiler as vesl
    code, device, limit = sys.stdin.read(), sys.argv[1], int(sys.argv[2])
    # A program that would take all memory ends at this bound instead.
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    kwargs = {"samplerate": 2.4e9} if device.startswith("VANTOR") else {}
    wall, cpu = time.perf_counter(), time.process_time()
    try:
        vesl.compile_vesl(code, device, **kwargs)
        outcome = "compiled"
    except (RuntimeError, MemoryError) as failure:
        lines = str(failure).removeprefix("Compilation failed: ").splitlines() or [repr(failure)]
        errors = [line for line in lines if line.startswith("Compiler Error")]
        outcome = (errors[0] if errors else lines[0])[:110]
        if len(errors) > 1:
            outcome += f" (+{len(errors) - 1} more)"
    print(json.dumps({"wall": time.perf_counter() - wall, "cpu": time.process_time() - cpu,
                      "peak": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024,
                      "outcome": outcome}))
""")


def nested_loops(depth, passes, body, head=""):
    lines = [head] if head else []
    for level in range(depth):
        lines.append("  " * level + f"for (cvar i{level} = 0; i{level} < {passes}; i{level}++) {{")
    lines.append("  " * depth + body)
    lines += ["  " * level + "}" for level in reversed(range(depth))]
    return "\n".join(lines) + "\n"


UNTAKEN_CASE_LOOP = """\
var x = getUserReg(0);
switch (1) {
  case 0:
    cvar i;
    for (i = 0; i < 3; i++) {
      while (x > 0) { x = x - 1; }
    }
  case 1:
    wait(2);
}
"""

UNTAKEN_CASE_LOOP_NESTED = """\
var x = getUserReg(0);
cvar a;
for (a = 0; a < 6; a++) {
  cvar b;
  for (b = 0; b < 6; b++) {
    switch (a) {
      case 9:
        cvar i;
        for (i = 0; i < 3; i++) {
          while (x > 0) { x = x - 1; }
        }
      default:
        x = x + b;
    }
  }
}
"""

STEP_ERROR = """\
cvar j;
for (j = 0; j < 8; hammingj++) {
  wait(1);
}
"""

BODY_ERROR = """\
cvar j = 0;
while (j < 8) {
  jj++;
  wait(1);
}
"""

STEP_ERROR_NESTED = """\
var x = getUserReg(0);
for (cvar a = 0; a < 8; a++) {
  switch (a) {
    case 1:
      for (cvar b = 0; b < 8; b++) {
        cvar j;
        for (j = 0; j < 8; hammingj++) {
          x = x + j;
        }
      }
    default:
      wait(a);
  }
}
"""

CPMG = """\
const PI2 = 64;
wave pi2 = gauss(PI2, 1.0, PI2 / 2, PI2 / 8);
wave pi = gauss(2 * PI2, 1.0, PI2, PI2 / 4);
var tau = getUserReg(0);
cvar n = 0;
playWave(1, pi2);
while (n < 200) {
  playZero(512);
  playWave(1, pi);
  playZero(512);
  // the pulse count is never advanced: the condition stays true
}
playWave(1, pi2);
"""


def generated(seed, lines_wanted=110, error=True):
    """Nested compile-time loops and switches around calls of user
    functions and run-time code, with one mistake among them."""
    rng = random.Random(seed)
    lines = ["var x = getUserReg(0);",
             "var f(var p, const q) {", "  if (p > q) { p = p - q; } else { p = p + 1; }",
             "  return p;", "}",
             "void g(const q) {", "  repeat (2) { wait(q); }", "}"]
    depth = 0
    counter = 0
    mistake = rng.randrange(20, lines_wanted - 10) if error else -1
    while len(lines) < lines_wanted:
        pick = rng.random()
        indent = "  " * depth
        if len(lines) == mistake:
            lines.append(indent + "x = unknownName + 1;")
        elif pick < 0.25 and depth < 5:
            counter += 1
            lines.append(indent + f"for (cvar c{counter} = 0; c{counter} < {rng.randint(8, 24)}; "
                                  f"c{counter}++) {{")
            depth += 1
        elif pick < 0.35 and depth < 5:
            lines.append(indent + f"switch ({rng.randint(0, 2)}) {{")
            lines.append(indent + f"  case {rng.randint(0, 2)}:")
            depth += 1
        elif pick < 0.55:
            lines.append(indent + f"x = f(x, {rng.randint(1, 9)});")
        elif pick < 0.65:
            lines.append(indent + f"g({rng.randint(1, 9)});")
        elif pick < 0.8:
            lines.append(indent + f"if (x > {rng.randint(0, 9)}) {{ wait(x); }} else {{ x = x + 1; }}")
        elif depth > 0:
            depth -= 1
            lines.append("  " * depth + "}")
        else:
            lines.append(f"setUserReg(1, x);")
    while depth > 0:
        depth -= 1
        lines.append("  " * depth + "}")
    return "\n".join(lines) + "\n"


PROGRAMS = [
    ("untaken case: cvar loop, run-time while", UNTAKEN_CASE_LOOP),
    ("untaken case loop in nested loops", UNTAKEN_CASE_LOOP_NESTED),
    ("unknown name in a loop step", STEP_ERROR),
    ("misspelt counter in a loop body", BODY_ERROR),
    ("step error in nested loops, switch", STEP_ERROR_NESTED),
    ("20 nested loops of 10 passes", nested_loops(20, 10, "a = a + 1;", "cvar a = 0;")),
    ("20 nested loops, run-time body",
     nested_loops(20, 10, "if (x > 3) { x = 1; } else { x = 2; }", "var x = getUserReg(0);")),
    ("CPMG, condition stays true", CPMG),
    ("generated 110 lines, error, seed 1", generated(1)),
    ("generated 110 lines, error, seed 2", generated(2)),
    ("generated 110 lines, error, seed 3", generated(3)),
    ("generated 110 lines, valid, seed 4", generated(4, error=False)),
    ("lookups 200 scopes deep",
     "cvar a = 0;\n" + "if (1) {\n" * 200 +
     "for (cvar i = 0; i < 131072; i++) { a = a + a + a + a; }\n" + "}\n" * 200),
    ("loop body 200 run-time ifs deep",
     "var x = getUserReg(0);\n" + "if (x) { wait(1);\n" * 200 +
     "for (cvar i = 0; i < 131072; i++) { wait(i); }\n" + "}\n" * 200),
    ("text doubled in a loop",
     'string s = "abcdefgh";\nfor (cvar i = 0; i < 40; i++) { s = s + s; }\n'),
    ("distinct waves in a loop",
     "for (cvar k = 0; k < 100000; k++) { wave w = sine(65536, 1.0, 0, k + 1); }\n"),
    # One wave beyond the work budget (or, on a small target, the wave
    # memory): refused before its samples are made.
    ("one wave of 10^8 samples", "wave w = ones(1E8);\n"),
    ("one wave of 3*10^8 samples", "wave w = sine(3E8, 1, 0, 4);\n"),
    ("a played wave of 6*10^8 samples", "playWave(1, ones(6E8));\n"),
    ("a wave of 2*10^8 samples scaled", "wave a = ones(2E8);\nwave b = a * 0.5;\n"),
    ("repeat (2) nested 200 deep",
     "repeat (2) {\n" * 200 + "wait(1);\n" + "}\n" * 200),
    ("blocks 3,000 deep, ten statements each",
     "var x = 1;\n" + ("{\n" + "x = 2;\n" * 10) * 3000 + "}\n" * 3000),
    ("40,000 functions, every tenth called",
     "".join(f"void f{i}() {{ wait(1); }}\n" for i in range(40000)) +
     "".join(f"f{i}();\n" for i in range(0, 40000, 10))),
    ("bench program, 100,000 statements", bench_program(100000)),
    ("bench program, 200,000 statements", bench_program(200000)),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--only", help="run the programs whose name contains this text")
    parser.add_argument("--device", default="KELMDI8")
    parser.add_argument("--show", action="store_true", help="print the programs instead")
    parser.add_argument("--timeout", type=float, default=None,
                        help="give up on a program after this many seconds")
    parser.add_argument("--memory-limit", type=float, default=6.0,
                        help="address space of each compilation, in GB")
    args = parser.parse_args()
    for name, code in PROGRAMS:
        if args.only and args.only not in name:
            continue
        if args.show:
            print(f"// {name}\n{code}")
            continue
        try:
            limit = str(int(args.memory_limit * (1 << 30)))
            run = subprocess.run([sys.executable, "-c", CHILD, args.device, limit], input=code,
                                 capture_output=True, text=True, env=os.environ,
                                 timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print(f"{name:40} gave up after {args.timeout:.0f} s", flush=True)
            continue
        if run.returncode != 0:
            print(f"{name:40} crashed: {run.returncode} {run.stderr.strip()[-200:]}")
            continue
        result = json.loads(run.stdout.strip().splitlines()[-1])
        print(f"{name:40} {result['wall']:7.2f} s  cpu {result['cpu']:7.2f} s  "
              f"peak {result['peak']:5d} MB  {result['outcome']}", flush=True)


if __name__ == "__main__":
    main()
