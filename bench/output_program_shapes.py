"""Shapes of generated programs for the compile benchmarks, each with its twin
in C for `tcc -c`.

A program of a shape is a head and a number of rounds. Most rounds are two
statements, `var vI = vJ + I;` (vJ the previous round's variable, so that
nothing is left unused) and then the shape's construct on vI. A compile that
is fast on one shape can be quadratic on another (a run-time loop once made
every later statement cost more), so the benchmarks time each shape on its
own and name the one that grows too fast.

    PYTHONPATH=build/python /usr/bin/python3 bench/output_program_shapes.py --check
checks that every shape compiles (or ends only at the program-size check).
"""

import re
import sys
from dataclasses import dataclass

SHORT_WAVES = 4  # the play shape's few short generated waves, played in turn

# The C side declares what the Vesl builtins stand for; tcc compiles calls.
C_PRELUDE = ("extern void setUserReg(int reg, int value);\n"
             "extern void playWave(int channel, const short *wave);\n")


@dataclass(frozen=True)
class Shape:
    name: str
    about: str
    vesl_round: str           # format fields: i (this round), p (the previous one),
                              # w (the short wave this round plays)
    c_round: str
    statements_per_round: int
    loop: bool = False        # a run-time loop in every round
    twin: str = ""            # the shape of the same round with `if` for the loop
    vesl_head: str = ""
    c_head: str = ""
    around: tuple = ("", "")  # opens and closes a block around every round (both languages)

    def vesl(self, rounds):
        return (self.vesl_head + "var v0 = 1;\n" + self.around[0]
                + _rounds(self.vesl_round, rounds) + self.around[1])

    def c(self, rounds):
        return (C_PRELUDE + self.c_head + "int run(void) {\nint v0 = 1;\n" + self.around[0]
                + _rounds(self.c_round, rounds) + self.around[1] + "return v0;\n}\n")

    def statements(self, rounds):
        return rounds * self.statements_per_round


def _rounds(template, count):
    return "".join(template.format(i=i, p=i - 1, w=i % SHORT_WAVES) for i in range(1, count + 1))


DECLARE = "var v{i} = v{p} + {i};\n"
DECLARE_C = "int v{i} = v{p} + {i};\n"
STEP = "v{i} = v{i} - 7;"

SHAPES = [
    # The shape every compile benchmark used before: five statements a round,
    # straight-line arithmetic, a compile-time variable, if/else and a call.
    Shape("mixed", "straight-line + if/else + a function (5 statements)",
          "var v{i} = v{p} * 3 + {i};\n"
          "cvar c{i} = {i} * 2 + 1;\n"
          "if (v{i} > c{i}) {{\n  v{i} = v{i} - 1;\n}} else {{\n  v{i} = v{i} + 2;\n}}\n"
          "v{i} = f(v{i});\n"
          "v{i} += c{i};\n",
          "int v{i} = v{p} * 3 + {i};\n"
          "const int c{i} = {i} * 2 + 1;\n"
          "if (v{i} > c{i}) {{\n  v{i} = v{i} - 1;\n}} else {{\n  v{i} = v{i} + 2;\n}}\n"
          "v{i} = f(v{i});\n"
          "v{i} += c{i};\n",
          5,
          vesl_head="var f(var p) {\n  return p + 1;\n}\n",
          c_head="static int f(int p) { return p + 1; }\n"),
    Shape("straight", "straight-line arithmetic",
          DECLARE + "v{i} = v{i} * 3 - {p};\n",
          DECLARE_C + "v{i} = v{i} * 3 - {p};\n", 2),
    Shape("if", "if",
          DECLARE + "if (v{i} > {i}) {{ " + STEP + " }}\n",
          DECLARE_C + "if (v{i} > {i}) {{ " + STEP + " }}\n", 2),
    Shape("ifelse", "if/else",
          DECLARE + "if (v{i} > {i}) {{ " + STEP + " }} else {{ v{i} = v{i} + 3; }}\n",
          DECLARE_C + "if (v{i} > {i}) {{ " + STEP + " }} else {{ v{i} = v{i} + 3; }}\n", 2),
    Shape("while", "while",
          DECLARE + "while (v{i} > {i}) {{ " + STEP + " }}\n",
          DECLARE_C + "while (v{i} > {i}) {{ " + STEP + " }}\n", 2, loop=True, twin="if"),
    Shape("dowhile", "do ... while",
          DECLARE + "do {{ " + STEP + " }} while (v{i} > {i});\n",
          DECLARE_C + "do {{ " + STEP + " }} while (v{i} > {i});\n", 2, loop=True, twin="if"),
    # One run-time counter for all rounds: a `var` loop variable makes the
    # loop a run-time one.
    Shape("for", "for with a var counter",
          DECLARE + "for (k = 0; k < v{i}; k++) {{ " + STEP + " }}\n",
          DECLARE_C + "for (k = 0; k < v{i}; k++) {{ " + STEP + " }}\n", 2, loop=True,
          twin="if", vesl_head="var k;\n", c_head="static int k;\n"),
    Shape("repeat", "repeat (vJ)",
          DECLARE + "repeat (v{p}) {{ " + STEP + " }}\n",
          DECLARE_C + "for (int r = v{p}; r > 0; r--) {{ " + STEP + " }}\n", 2, loop=True,
          twin="if"),
    Shape("ifif", "if nested in if",
          DECLARE + "if (v{i} > {i}) {{ if (v{i} > {p}) {{ " + STEP + " }} v{i} = v{i} - 1; }}\n",
          DECLARE_C + "if (v{i} > {i}) {{ if (v{i} > {p}) {{ " + STEP + " }} v{i} = v{i} - 1; }}\n",
          2),
    Shape("nested", "while nested in while",
          DECLARE + "while (v{i} > {i}) {{ while (v{i} > {p}) {{ " + STEP + " }} "
          "v{i} = v{i} - 1; }}\n",
          DECLARE_C + "while (v{i} > {i}) {{ while (v{i} > {p}) {{ " + STEP + " }} "
          "v{i} = v{i} - 1; }}\n", 2, loop=True, twin="ifif"),
    Shape("ifreg", "if, then setUserReg",
          DECLARE + "if (v{i} > {i}) {{ " + STEP + " }}\nsetUserReg(1, v{i});\n",
          DECLARE_C + "if (v{i} > {i}) {{ " + STEP + " }}\nsetUserReg(1, v{i});\n", 3),
    Shape("whilereg", "while, then setUserReg",
          DECLARE + "while (v{i} > {i}) {{ " + STEP + " }}\nsetUserReg(1, v{i});\n",
          DECLARE_C + "while (v{i} > {i}) {{ " + STEP + " }}\nsetUserReg(1, v{i});\n", 3,
          loop=True, twin="ifreg"),
    # The usual shape of an instrument's program: everything inside one
    # run-time loop, so that every value is written inside it (each copy of a
    # value once searched the whole loop for a read).
    Shape("inloop", "if, all rounds inside one run-time while",
          DECLARE + "if (v{i} > {i}) {{ " + STEP + " }}\n",
          DECLARE_C + "if (v{i} > {i}) {{ " + STEP + " }}\n", 2, loop=True, twin="if",
          around=("while (v0 > 0) {\n", "}\n")),
    Shape("switch", "switch",
          DECLARE + "switch (v{i}) {{ case 0: v{i} = 5; case 1: v{i} = 6; "
          "default: " + STEP + " }}\n",
          DECLARE_C + "switch (v{i}) {{ case 0: v{i} = 5; break; case 1: v{i} = 6; break; "
          "default: " + STEP + " }}\n", 2),
    Shape("function", "user function called twice a round",
          "var v{i} = g(v{p}) + {i};\nv{i} = g(v{i} - 7);\n",
          "int v{i} = g(v{p}) + {i};\nv{i} = g(v{i} - 7);\n", 2,
          vesl_head="var g(var p) {\n  var q = p * 3;\n  return q + 1;\n}\n",
          c_head="static int g(int p) { int q = p * 3; return q + 1; }\n"),
    Shape("play", "playWave of a short generated wave",
          DECLARE + "playWave(1, w{w});\n",
          DECLARE_C + "playWave(1, w{w});\n", 2,
          vesl_head="".join(f"wave w{k} = gauss(64, 1.0, 32, {4 + k});\n"
                            for k in range(SHORT_WAVES)),
          c_head="".join(f"static const short w{k}[64] = {{ {k} }};\n"
                         for k in range(SHORT_WAVES))),
]


BY_NAME = {shape.name: shape for shape in SHAPES}


def pick(names):
    """The shapes named in a comma-separated list ("all" or empty: every one)."""
    if not names or names == "all":
        return list(SHAPES)
    picked = []
    for name in (n.strip() for n in names.split(",")):
        if name not in BY_NAME:
            raise SystemExit(f"unknown shape {name!r}; shapes: {', '.join(BY_NAME)}")
        picked.append(BY_NAME[name])
    return picked


TOO_LARGE = re.compile(r"program is too large to fit into memory - has (\d+) instructions")


def check(device="KELMDI4", rounds=(1, 50, 4000)):
    """Every shape compiles, or ends only at the program-size check."""
    import _vesl_compiler as vesl
    failures = 0
    for shape in SHAPES:
        for count in rounds:
            try:
                vesl.compile_vesl(shape.vesl(count), device)
                outcome = "compiles"
            except RuntimeError as error:
                if TOO_LARGE.search(str(error)):
                    outcome = "too large for the instruction memory"
                else:
                    outcome = "FAILS: " + str(error).strip().splitlines()[0][:200]
                    failures += 1
            print(f"{shape.name:>9} {count:>6} rounds: {outcome}")
    return failures


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        sys.exit(1 if check() else 0)
    print(__doc__)
