"""Pathological input through compile_vesl: deep nesting, long expressions,
absurd sizes and waveform files far beyond the wave memory. Each either
compiles or ends with its own clear error; none may crash, hang or take
memory without bound."""

import pytest

import _vesl_compiler as vesl
from vesl_image import open_image, section_bytes

FAILED = "Compilation failed: "
DEPTH_LIMIT = "Recursion depth limit (500) exceeded during program evaluation"
WORK_BUDGET = "the program needs too much evaluation work to compile"


def outcome(code, device="KELMDI8", **kwargs):
    """"compiled", or the failure's report."""
    try:
        vesl.compile_vesl(code, device, **kwargs)
        return "compiled"
    except RuntimeError as failure:
        text = str(failure)
        assert text.startswith(FAILED)
        return text[len(FAILED):]


def blocks(depth, statements):
    """Blocks nested `depth` deep, each opening with `statements` assignments."""
    return "var x = 1;\n" + ("{\n" + "x = 2;\n" * statements) * depth + "}\n" * depth


# (id, program, expected: None to compile, else a text of the first error)
SHAPES = [
    # Blocks nest through statement lists, which take no evaluation depth:
    # deep ones compile, and in time linear in their depth.
    ("blocks 3000 deep, ten statements each", blocks(3000, 10), None),
    ("blocks 4900 deep, one statement each", blocks(4900, 1), None),
    # The parser's stack ends nesting at about 10000.
    ("blocks 10000 deep", "var x = 1;\n" + "{" * 10000 + "x = 3;" + "}" * 10000,
     "memory exhausted"),
    ("parentheses 9000 deep", "var x = " + "(" * 9000 + "1" + ")" * 9000 + ";", None),
    # Expressions nest through evaluations, which end at 500.
    ("unary minus 1000 times", "var x = " + "- " * 1000 + "1;", DEPTH_LIMIT),
    ("calls 600 deep", "var x = " + "abs(" * 600 + "1" + ")" * 600 + ";", DEPTH_LIMIT),
    ("?: 600 deep", "var x = " + "1 ? " * 600 + "1" + " : 0" * 600 + ";", DEPTH_LIMIT),
    ("sum of 20000 terms", "var x = " + "+".join(["1"] * 20000) + ";", DEPTH_LIMIT),
    ("if/else chain 600 long",
     "var x = getUserReg(0);\n" +
     "".join(f"if (x == {i}) {{ setUserReg(1, {i}); }} else " for i in range(600)) +
     "{ setUserReg(1, 0); }", DEPTH_LIMIT),
    ("if/else chain 490 long",
     "var x = getUserReg(0);\n" +
     "".join(f"if (x == {i}) {{ setUserReg(1, {i}); }} else " for i in range(490)) +
     "{ setUserReg(1, 0); }", None),
    ("recursion", "void f() { f(); }\nf();", DEPTH_LIMIT),
    # Every level of nested repeats tries its body once before it runs it:
    # the work budget ends the doubling, with memory that stays small.
    ("repeat (2) nested 60 deep", "repeat (2) {\n" * 60 + "wait(1);\n" + "}\n" * 60, WORK_BUDGET),
    # Absurd sizes.
    ("zeros(2**40)", "playWave(zeros(1099511627776));", "argument 1 (length) of zeros out of range"),
    ("zeros of a NaN length", "playWave(zeros(0.0/0.0));", "division by zero"),
    ("placeholder of 2**31 - 1 samples", "playWave(placeholder(2147483647));",
     "waveforms are not fitting into wave memory"),
    ("repeat of a negative count", "repeat (-1) { wait(1); }",
     "repeat only accepts non-negative number of repetitions"),
    ("wait of 1e300", "wait(1e300);", "value 1e+300 is out of range for 32 bits"),
    # A length far below the 32-bit range is a numeric error like any other.
    ("playZero of -1e300", "playZero(-1e300);", "bad numeric conversion: negative overflow"),
    ("playHold of -1e300", "playHold(-1e300);", "bad numeric conversion: negative overflow"),
    ("identifier of a million letters", "var " + "a" * 1000000 + " = 1;", None),
    ("NUL in the source", "var x = 1;\0 var y = 2;", "Unexpected NUL character"),
]


@pytest.mark.parametrize("code, expected", [case[1:] for case in SHAPES],
                         ids=[case[0] for case in SHAPES])
def test_pathological_program_compiles_or_fails_clearly(code, expected):
    result = outcome(code)
    if expected is None:
        assert result == "compiled"
    else:
        first_error = next(line for line in result.splitlines() if "Error" in line)
        assert expected in first_error, result[:500]


# ---- Waveform files beyond the wave memory ----

# The binary files' samples are counted from their sizes before any is read:
# files that together pass what one compilation may hold are refused right
# away, and the later files are never read.
@pytest.mark.parametrize("sizes, names", [
    ([10_000_000], "a.wave"),
    ([1_000_000] * 3, ";".join(["a.wave"] * 100)),
    ([1_000_000] * 8, "a.wave;b.wave;c.wave;d.wave;e.wave;f.wave;g.wave;h.wave"),
], ids=["one file", "one file named 100 times", "eight files"])
def test_binary_waveform_files_beyond_the_budget_are_refused_before_they_are_read(
        tmp_path, sizes, names):
    for letter, size in zip("abcdefgh", sizes):
        (tmp_path / f"{letter}.wave").write_bytes(bytes(size))
    for code in ("", "wait(1);"):
        result = outcome(code, wavepath=str(tmp_path), waveforms=names)
        first = result.splitlines()[0]
        assert first.startswith("Compiler Error: the waveforms of the program hold "), result
        assert first.endswith("that one compilation may hold")


def test_binary_waveform_files_within_the_budget_still_load(tmp_path):
    (tmp_path / "a.wave").write_bytes(bytes(range(256)) * 4)
    assert outcome('playWave("a");', wavepath=str(tmp_path), waveforms="a.wave") == "compiled"


# A text waveform is read when it is first used; one far beyond the wave
# memory is refused, whatever its shape.
@pytest.mark.parametrize("text", [
    b"0.5\n" * 4_000_000,
    b"0.5," * 4_000_000 + b"0.5\n",
    b"0.5,1\n" * 2_000_000,
], ids=["a sample per line", "all samples on one line", "two channels"])
def test_text_waveform_far_beyond_the_wave_memory_is_refused(tmp_path, text):
    (tmp_path / "a.csv").write_bytes(text)
    result = outcome('playWave("a");', wavepath=str(tmp_path), waveforms="a.csv")
    first_error = next(line for line in result.splitlines() if "Error" in line)
    assert "waveforms are not fitting into wave memory" in first_error, result[:300]


def test_a_list_closed_up_in_place_keeps_the_code_of_its_live_part():
    # An unrolled loop whose 600,000 entries the optimiser nearly all deletes:
    # a list this long is closed up in its own memory before the image is
    # written. The machine code is that of the live part alone.
    live = "var x = 5;\nwhile (x) {\n  x = x - 1;\n}\n"
    unrolled = "cvar i;\nfor (i = 0; i < 100000; i++) {\n  var u = i;\n  var w = i;\n  var z = i;\n}\n"
    image, _ = vesl.compile_vesl(unrolled + live, "KELMDI4")
    alone, _ = vesl.compile_vesl(live, "KELMDI4")
    assert section_bytes(open_image(image), ".text") == section_bytes(open_image(alone), ".text")
    assert section_bytes(open_image(image), ".c") == (unrolled + live).encode()
