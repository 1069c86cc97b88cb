"""The evaluator as compile_vesl shows it: the source line of what follows an
inlined call, compile-time loops in code that is only checked, loops that end
at their first error, and the bound on a compilation's work."""

import pytest

import _vesl_compiler as vesl
from vesl_image import line_map, open_image, section_bytes

FAILED = "Compilation failed: "


def report_of(code, device="KELMDI8"):
    """The report's messages of a successful compile, or the failure's text."""
    try:
        return vesl.compile_vesl(code, device)[1]["messages"]
    except RuntimeError as failure:
        text = str(failure)
        assert text.startswith(FAILED)
        return text[len(FAILED):]


def errors_of(code):
    return [line for line in report_of(code).splitlines() if line.startswith("Compiler Error")]


# ---- The line after an inlined call ----

# Functions on lines 1-8 whose last nodes sit on lines 3 and 7; the statement
# under test is line 13.
FUNCTIONS = """\
const f(const a) {
  cvar b = a + 1;
  return b;
}
string s() {
  string t = "x";
  return t;
}
var x = getUserReg(0);
const k = 1;
cvar c = 0;
string str = "a";
"""

AFTER_CALL = [
    ("info", 'info("v=%1%", f(3));', "Info (line: 13): v=4"),
    ("error", 'error("v=%1%", f(3));', "Compiler Error (line: 13): v=4"),
    ("deprecated name", "setUser(0, f(1));", "Warning (line: 13): function 'setUser' is deprecated"),
    ("amplitude", "playWave(1, scale(ones(64), f(1)));",
     "Warning (line: 13): scale has a higher amplitude than 1.0"),
    ("alignment", "playWave(1, ones(f(40)));",
     "Warning (line: 13): waveform '__ones_13_0' size 41 is not aligned to 16 samples"),
    ("unequal lengths", "playWave(1, ones(32), 2, ones(f(63)));",
     "Warning (line: 13): the given waveforms are not of same length"),
    ("short play", "playWave(1, ones(f(15)));", "Warning (line: 13): waveform '__ones_13_0' size 16"),
    ("const assignment", "k = f(1);", "Compiler Error (line: 13): tried to modify const value"),
    ("string assignment", "str = f(1);",
     "Compiler Error (line: 13): can't assign a const to a string variable"),
    ("cvar in a branch", "if (x) { c = f(1); }",
     "Compiler Error (line: 13): can't modify a cvar variable depending on a var"),
    ("switch value", "switch (s()) { case 0: wait(1); }",
     "Compiler Error (line: 13): switch expects a var or const argument"),
    ("repeat count", "repeat (s()) { wait(1); }",
     "Compiler Error (line: 13): repeat expects a var or const argument"),
    ("negation", "var y = -s();",
     "Compiler Error (line: 13): only const or var types can be negated, string given"),
    ("branch condition", "while (s()) { wait(1); }",
     "Compiler Error (line: 13): no valid argument for branch command"),
]


@pytest.mark.parametrize("statement, message", [case[1:] for case in AFTER_CALL],
                         ids=[case[0] for case in AFTER_CALL])
def test_what_follows_an_inlined_call_carries_the_calls_line(statement, message):
    report = report_of(FUNCTIONS + statement + "\n")
    assert message in report, report
    # Nothing is reported at the lines of the functions' bodies.
    assert "(line: 3)" not in report and "(line: 7)" not in report, report


LINE_MAP_PROGRAM = """\
wave mkw(const n) {
  wave w = ones(n);
  return w;
}
var x = getUserReg(0);
x = x + 1;
setUserReg(1, x);
wait(x);
playWave(1, mkw(64));
"""


@pytest.mark.parametrize("device", ["KELMDI8", "RASKKA"])
def test_line_map_gives_the_play_after_a_call_the_calls_line(device):
    image, _ = vesl.compile_vesl(LINE_MAP_PROGRAM, device)
    elf = open_image(image)
    lines = [row[3] for row in line_map(elf)]
    assert 9 in lines
    # The body emits no instruction of its own: none may map into it.
    assert not set(lines) & {1, 2, 3, 4}, lines
    assert lines.index(9) > max(i for i, line in enumerate(lines) if line in (5, 6, 7, 8))
    assert section_bytes(elf, ".text")


# ---- Compile-time loops in code that is only checked ----

# Each program and one without the code that is only checked: both compile to
# the same machine code. The loop variables are declared where a check keeps
# no update of them, so a loop there that unrolled would never end.
CHECKED_ONLY = [
    ("untaken case",
     "var x = getUserReg(0);\nswitch (1) {\n  case 0:\n    cvar i;\n"
     "    for (i = 0; i < 3; i++) {\n      while (x > 0) { x = x - 1; }\n    }\n"
     "  case 1:\n    wait(2);\n}\n",
     "var x = getUserReg(0);\nwait(2);\n"),
    ("untaken else",
     "cvar i = 0;\nvar x = getUserReg(0);\n"
     "if (1) { wait(2); } else { while (i < 3) { i++; x = x + i; wait(x); } }\n",
     "cvar i = 0;\nvar x = getUserReg(0);\nwait(2);\n"),
    ("do-while in an untaken case",
     "switch (2) {\n  case 1:\n    cvar i = 0;\n    do { i++; wait(i); } while (i < 3);\n"
     "  default:\n    wait(2);\n}\n",
     "wait(2);\n"),
    ("untaken case in compile-time loops",
     "var x = getUserReg(0);\nfor (cvar a = 0; a < 3; a++) {\n  switch (a) {\n    case 9:\n"
     "      cvar i;\n      for (i = 0; i < 3; i++) { wait(i); }\n    default:\n"
     "      x = x + a;\n  }\n}\nsetUserReg(1, x);\n",
     "var x = getUserReg(0);\nx = x + 0;\nx = x + 1;\nx = x + 2;\nsetUserReg(1, x);\n"),
    # The trial of a repeat checks its body; the passes then unroll in full.
    ("loop in a repeat's trial",
     "cvar i;\ncvar s = 0;\nrepeat (2) { for (i = 0; i < 3; i++) { s += 1; } }\nwait(s);\n",
     "wait(6);\n"),
]


@pytest.mark.parametrize("code, equivalent", [case[1:] for case in CHECKED_ONLY],
                         ids=[case[0] for case in CHECKED_ONLY])
def test_loops_in_code_only_checked_are_not_unrolled(code, equivalent):
    image, report = vesl.compile_vesl(code, "KELMDI8")
    same, _ = vesl.compile_vesl(equivalent, "KELMDI8")
    assert report["messages"] == ""
    assert section_bytes(open_image(image), ".text") == section_bytes(open_image(same), ".text")


def test_code_only_checked_still_reports_its_errors():
    code = ("switch (1) {\n  case 0:\n    cvar i;\n    for (i = 0; i < 3; i++) { nope(i); }\n"
            "  case 1:\n    wait(2);\n}\n")
    assert len(errors_of(code)) == 1
    assert "(line: 4)" in errors_of(code)[0]


# ---- A loop ends at its first error ----

# Each reports the errors of its first failing pass, once: the loop does not
# run on to the unroll limit (another error) nor repeat a message that changes
# from pass to pass.
FIRST_ERROR = [
    ("step", "cvar j;\nfor (j = 0; j < 8; hammingj++) {\n  wait(1);\n}\n",
     ["Compiler Error (line: 2): tried to access unknown variable 'hammingj'"]),
    ("body", "cvar j = 0;\nwhile (j < 8) {\n  jj++;\n  wait(1);\n}\n",
     ["Compiler Error (line: 3): tried to access unknown variable 'jj'"]),
    ("message per pass",
     "for (cvar i = 0; i < 8; i++) {\n  const c = i - 5;\n  switch (1) {\n    case c:\n"
     "      wait(1);\n    default:\n      wait(2);\n  }\n}\n",
     ["Compiler Error (line: 4): case has to be a positive natural number, -5 not valid"]),
    ("do-while body", "cvar j = 0;\ndo {\n  wait(j);\n  jj++;\n} while (j < 8);\n",
     ["Compiler Error (line: 4): tried to access unknown variable 'jj'"]),
    ("repeat body",
     "cvar n = 0;\nrepeat (5) {\n  n += 1;\n  const c = n - 9;\n  switch (1) {\n    case c:\n"
     "    default:\n  }\n}\n",
     ["Compiler Error (line: 6): case has to be a positive natural number, -9 not valid"]),
    # 100 ** 4 passes: the error ends every level at once.
    ("nested loops",
     "cvar a = 0;\nfor (cvar i = 0; i < 100; i++) {\n for (cvar j = 0; j < 100; j++) {\n"
     "  for (cvar k = 0; k < 100; k++) {\n   for (cvar m = 0; m < 100; m++) {\n"
     "    a = a + unknown;\n   }\n  }\n }\n}\n",
     ["Compiler Error (line: 6): tried to access unknown variable 'unknown'",
      "Compiler Error (line: 6): can't add variables of type cvar and notype"]),
    ("inlined call",
     "void f(const n) {\n  const c = n - 9;\n  switch (1) {\n    case c:\n      wait(1);\n"
     "    default:\n      wait(2);\n  }\n}\nfor (cvar i = 0; i < 100000; i++) { f(i); }\n",
     ["Compiler Error (line: 4): case has to be a positive natural number, -9 not valid"]),
]


@pytest.mark.parametrize("code, errors", [case[1:] for case in FIRST_ERROR],
                         ids=[case[0] for case in FIRST_ERROR])
def test_a_compile_time_loop_ends_at_its_first_error(code, errors):
    assert errors_of(code) == errors


def test_a_loop_after_an_error_elsewhere_still_unrolls():
    code = ("nope(1);\ncvar s = 0;\nfor (cvar i = 0; i < 5; i++) { s += 1; }\nconst c = s - 10;\n"
            "switch (1) {\n  case c:\n    wait(1);\n  default:\n    wait(2);\n}\n")
    assert errors_of(code)[-1] == ("Compiler Error (line: 6): case has to be a positive natural "
                                   "number, -5 not valid")


# ---- The bound on a compilation's work ----

def test_text_doubled_without_end_is_refused_before_it_takes_the_memory():
    code = 'string s = "abcdefgh";\nfor (cvar i = 0; i < 60; i++) {\n  s = s + s;\n}\n'
    errors = errors_of(code)
    assert errors == [errors[0]]
    assert errors[0].startswith("Compiler Error (line: 3): the program needs too much evaluation "
                                "work to compile")
