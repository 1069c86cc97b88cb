"""Pathological input through compile_vesl: deep nesting, long expressions,
absurd sizes and waveform files far beyond the wave memory. Each either
compiles or ends with its own clear error; none may crash, hang or take
memory without bound."""

import json
import subprocess
import sys
import textwrap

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
    # A filter sums over both coefficient waves for every sample: long ones
    # are charged to the work budget before the filter runs, which took
    # minutes otherwise.
    ("filter with long coefficient waves",
     "wave x = ones(200000);\nwave y = filter(ones(100000), vect(1), x);\nplayWave(y);",
     WORK_BUDGET),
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


# ---- Waves refused before their samples are made ----

WAVE_MEMORY = "the waveforms of the program hold "

# Compiles in a fresh interpreter, whose peak resident memory is then the
# compile's own (the high-water mark of its own memory map: the one the
# resource usage reports may carry the forking test process's). The address
# space is capped, so that a wave made in full ends in an allocation failure
# here instead of taking the machine's memory.
PEAK_CHILD = textwrap.dedent("""
    import json, resource, sys
    import _vesl_compiler as vesl
    code, device, kwargs = sys.stdin.read(), sys.argv[1], json.loads(sys.argv[2])
    limit = 6 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    if device.startswith("VANTOR"):
        kwargs["samplerate"] = 2.4e9
    try:
        vesl.compile_vesl(code, device, **kwargs)
        outcome = "compiled"
    except (RuntimeError, MemoryError) as failure:
        outcome = str(failure)
    with open("/proc/self/status") as status:
        peak = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    print(json.dumps({"peak": peak << 10, "outcome": outcome}))
""")


def compile_in_child(code, device, **kwargs):
    """(first error line or "compiled", peak resident bytes) of a fresh process."""
    run = subprocess.run([sys.executable, "-c", PEAK_CHILD, device, json.dumps(kwargs)],
                         input=code,
                         capture_output=True, text=True, check=True)
    result = json.loads(run.stdout.strip().splitlines()[-1])
    errors = [line for line in result["outcome"].splitlines() if "Error" in line]
    return (errors[0] if errors else result["outcome"]), result["peak"]


# A wave this large would take gigabytes before the error; the error comes
# first. The work budget pays for about 65 million samples, and a target
# whose image holds 2 GiB of waves admits many times that, so each ends at
# the work budget. Where the program first makes waves within the budget
# (to feed a combining function or wave arithmetic), their samples are given:
# each takes 9 bytes (a double and a marker byte), and the peak may exceed
# theirs by 150 MB, less than the refused wave would take.
FEED = "wave w = zeros(1E7);\n"
HUGE_WAVES = [
    ("ones", "wave w = ones(1E8);", 0),
    ("sine", "wave w = sine(3E8, 1, 0, 4);", 0),
    ("played", "playWave(1, ones(6E8));", 0),
    ("scaled operand", "wave a = ones(2E8);\nwave b = a * 0.5;", 0),
    ("zeros", "wave w = zeros(1E8);", 0),
    ("rect", "wave w = rect(1E8, 0.5);", 0),
    ("ramp", "wave w = ramp(1E8, 0, 1);", 0),
    ("cosine", "wave w = cosine(1E8, 1, 0, 4);", 0),
    ("sawtooth", "wave w = sawtooth(1E8, 1, 0, 4);", 0),
    ("triangle", "wave w = triangle(1E8, 1, 0, 4);", 0),
    ("sinc", "wave w = sinc(1E8, 1, 50000000, 100);", 0),
    ("gauss", "wave w = gauss(1E8, 1, 5E7, 1E6);", 0),
    ("drag", "wave w = drag(1E8, 1, 5E7, 1E6);", 0),
    ("rrc", "wave w = rrc(1E8, 1, 5E7, 0.5);", 0),
    ("blackman", "wave w = blackman(1E8, 1, 0.16);", 0),
    ("hamming", "wave w = hamming(1E8, 1);", 0),
    ("hann", "wave w = hann(1E8, 1);", 0),
    ("chirp", "wave w = chirp(1E8, 1, 0, 0.1);", 0),
    ("marker", "wave w = marker(1E8, 1);", 0),
    ("rand", "wave w = rand(1E8, 1, 0, 0.1);", 0),
    ("randomGauss", "wave w = randomGauss(1E8, 1, 0, 0.1);", 0),
    ("randomUniform", "wave w = randomUniform(1E8, 1);", 0),
    ("lfsrGaloisMarker", "wave w = lfsrGaloisMarker(1E8, 1, 12, 1);", 0),
    ("join", FEED + "wave j = join(w, w, w, w, w, w, w);", 1e7),
    ("interleave", FEED + "wave j = interleave(w, w, w, w, w, w, w);", 1e7),
    ("merged play", "wave w = zeros(2.2E7);\nplayWave(1, w, 2, w);", 2.2e7),
    ("wave plus number", "wave a = ones(2.2E7);\nwave b = a + 1;", 4.4e7),
    ("wave times wave", "wave a = ones(2.2E7);\nwave b = a * a + a;", 4.4e7),
    ("scaled twice", "wave a = ones(2.2E7);\nwave b = a * 0.5;\nwave c = b * 0.5;", 4.4e7),
    ("flipped", "wave a = ones(2.2E7);\nwave b = flip(a);\nwave c = flip(b);", 4.4e7),
    ("cut", "wave a = ones(2.2E7);\nwave b = cut(a, 0, 21999999);\n"
     "wave c = cut(a, 21999999, 0);", 4.4e7),
    ("shifted", "wave a = ones(2.2E7);\nwave b = circshift(a, 5);\n"
     "wave c = circshift(a, 6);", 4.4e7),
    ("filtered", "wave a = ones(2.2E7);\nwave b = filter(vect(1), vect(1), a);\n"
     "wave c = filter(vect(1), vect(2), a);", 4.4e7),
]


@pytest.mark.parametrize("code, held", [case[1:] for case in HUGE_WAVES],
                         ids=[case[0] for case in HUGE_WAVES])
def test_a_wave_beyond_the_work_budget_is_refused_before_it_is_made(code, held):
    first_error, peak = compile_in_child(code, "VANTOR8")
    assert WORK_BUDGET in first_error, first_error
    assert peak < 9 * held + (150 << 20)


# Where the wave memory is the smaller bound (3,145,728 samples on this
# target), the same holds for it: the wave that would pass it is refused
# before it is made, reported with the count the finished wave would have
# made.
@pytest.mark.parametrize("code", [
    "cvar k;\nfor (k = 0; k < 300; k++) {\n"
    "  wave w = gauss(1000000, 500000 + k, 100000);\n  playWave(1, w);\n}\n",
    "wave a = ones(1000000);\nwave b = a * 0.5;\nwave c = b * 0.5;\nwave d = c * 0.5;\n",
], ids=["made in a loop", "made by wave arithmetic"])
def test_waves_beyond_the_wave_memory_are_refused_before_they_are_made(code):
    first_error, _ = compile_in_child(code, "KELMDI8")
    assert first_error.endswith(
        "the waveforms of the program hold 4000000 samples together, more than the 3145728 "
        "that one compilation may hold"), first_error


# Binary waveform files beyond what the work budget pays for are refused
# from their sizes, before any is read, with the work budget's error. A file
# of zero bytes made by truncation takes no room on the disk.
def test_binary_waveform_files_beyond_the_work_budget_are_refused_before_they_are_read(
        tmp_path):
    with open(tmp_path / "a.wave", "wb") as file:
        file.truncate(2 * 70_000_000)
    first_error, peak = compile_in_child('playWave(1, "a");', "VANTOR8",
                                         wavepath=str(tmp_path), waveforms="a.wave")
    assert WORK_BUDGET in first_error, first_error
    assert peak < 300 << 20
