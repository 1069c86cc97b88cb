"""Built-ins called inside user functions: a const parameter has no value
while the function's definition is checked, so a built-in checks its value at
each call, with the error the direct call gives; and the definition check of a
function leaves no record in the image (nodes, device options, trigger source,
fixed wave indices and names): only calls do."""

import json

import pytest

from vesl_image import TARGETS, compile_for, open_image, section_bytes

W64 = "wave w = ones(64);\n"
W128 = "wave w = ones(128);\n"

# (target, declarations, call with {0}, {1}, ... for its const arguments,
#  valid values, invalid values (None: the built-in refuses no value),
#  whether the call is read as a value)
CONST_ARGUMENT_CALLS = [
    ("KELMDI", "", "setDIO({0})", (5,), (2**33,), False),
    ("VANTOR", "", "getFeedback({0})", ("TLINK_DATA_RAW",), (3,), True),
    ("KELMFO", "", "getFeedback({0}, {1})", ("QA_DATA_PROCESSED", 100), ("QA_DATA_RAW", -1), True),
    ("VANTOR", "", "getTLinkData({0})", ("TLINK_DATA_TOVAN_DECODER",), (3,), True),
    ("RASKKA", "", "setID({0})", (2,), (2**33,), False),
    ("VANTOR", W64, "assignWaveIndex(w, {0})", (3,), (-1,), False),
    ("VANTOR", W64, "playWave({0}, w, {1})", (2, 1), (2, 16), False),
    ("RASKKA", W64, "playWaveNow(w, {0})", (1,), (16,), False),
    ("RASKKA", W128, "playWaveIndexed(w, {0}, {1})", (32, 64), (32, -1), False),
    ("RASKTE", W128, "playWaveIndexedNow(w, {0}, {1})", (0, 64), (0, -1), False),
    ("RASKKA", W128, "playAuxWaveIndexed(w, {0}, {1}, {2})", (0, 64, 7), (0, 64, 6), False),
    ("RASKKA", W64, "playAuxWave(w, {0})", (7,), (6,), False),
    ("RASKKA", W64, "playDIOWave(w, {0})", (3,), (1,), False),
    ("VANTOR", W128, "playWaveDigTrigger({0}, w)", (2,), (3,), False),
    ("KELMDI", "", "playZero({0}, {1})", (64, 1), (2**31, 1), False),
    ("VANTOR", "", "playHold({0})", (64,), (2**31,), False),
    ("RASKKA", "", "wait({0})", (100,), (-1,), False),
    ("RASKTE", "", "waitTrigger({0}, {1})", (3, 1), (2**33, 1), False),
    ("RASKKA", "", "waitAnaTrigger({0}, {1})", (2, 1), (3, 1), False),
    ("RASKKA", "", "waitDigTrigger({0}, 1)", (2,), (3,), False),
    ("RASKTE", "", "waitDigTrigger({0}, {1})", (1, 0), (0, 0), False),
    ("KELMDI", "", "waitDigTrigger({0})", (1,), (3,), False),
    ("VANTOR", "", "waitCntTrigger({0})", (1,), (2,), False),
    ("RASKKA", "", "waitDemodOscPhase({0})", (3,), (9,), False),
    ("RASKKA", "", "waitDemodSample({0})", (3,), (9,), False),
    ("VANTOR", "", "waitSineOscPhase({0})", (2,), (3,), False),
    ("KELMTE", "", "resetOscPhase({0})", (33,), (64,), False),
    ("VANTOR", "", "resetOscPhase({0})", (1,), (2**20,), False),
    ("VANTOR", "", "setSinePhase({0}, {1})", (1, 90), (2, 90), False),
    ("KELMDI", "", "incrementSinePhase({0})", (45,), None, False),
    ("RASKKA", "", "setTrigger({0})", (1,), (2**33,), False),
    ("RASKKA", "", "getTrigger({0})", (4,), (2**33,), True),
    ("RASKTE", "", "getAnaTrigger({0})", (2,), (3,), True),
    ("KELMDI", "", "getDigTrigger({0})", (2,), (3,), True),
    ("VANTOR", "", 'setInt("sines/0/enables/1", {0})', (1,), None, False),
    ("RASKKA", "", 'setDouble("sigouts/0/offset", {0}, {1})', (0.5, 2), None, False),
    ("KELMDI", "", "setUserReg({0}, {1})", (3, 7), (16, 7), False),
    ("VANTOR", "", "getUserReg({0})", (3,), (16,), True),
    ("RASKKA", "", "getSweeperLength({0})", (1,), (2,), True),
    ("RASKTE", "", "setRate({0})", (2,), (16,), False),
    ("VANTOR", "", "setPrecompClear({0})", (1,), None, False),
    ("VANTOR", W64, "setWaveDIO({0}, w)", (2,), (-1,), False),
    ("RASKKA", "", "at({0})", (100,), (2**31,), False),
    ("VANTOR", "", "getCnt({0})", (1,), (2,), True),
    ("KELMDI", "", "executeTableEntry({0}, {1})", (5, 100), (5, -1), False),
    ("VANTOR", "", "executeTableEntry({0})", (5,), (2000,), False),
    ("VANTOR", "", "playWaveTLink({0})", ("TLINK_DATA_RAW",), (3,), False),
    ("VANTOR", "", "setPRNGSeed({0})", (1234,), (0,), False),
    ("KELMDI", "", "setPRNGRange(10, {0})", (20,), (5,), False),
    ("KELMTE", "", "startQA({0}, {1})", (1, 2), (2**16, 2), False),
    ("RASKTE", "", "startQA({0}, {1}, {2}, {3})", (3, 1, 2, 3), (3, 1, 40, 3), False),
    ("RASKTE", "", "startQAResult({0}, {1})", (3, 1), (2**33, 1), False),
    ("RASKTE", "", "startQAMonitor({0})", (1,), (2**33,), False),
    ("KELMDI", "", "configFreqSweep({0}, {1}, {2})", (1, 1e6, 1e3), (8, 1e6, 1e3), False),
    ("KELMFO", "", "setSweepStep({0}, {1})", (1, 3), (1, -1), True),
    ("KELMTE", "", "setOscFreq({0}, {1})", (1, 1e6), (1, 2e9), False),
    ("RASKKA", "", 'info("v=%1%", {0})', (3,), None, False),
    # Numbers computed from a parameter have no value either.
    ("KELMDI", "", "waitDigTrigger(3 - {0})", (1,), (4,), False),
    ("RASKKA", "", "waitAnaTrigger(floor({0}), 1)", (2.5,), (3.5,), False),
    ("VANTOR", "", "setPRNGSeed(acosh({0}) * 100)", (2,), (1,), False),
]


def statement(call, read):
    return f"var r = {call};\n  setTrigger(r);" if read else f"{call};"


def direct_program(declarations, call, values, read):
    return declarations + statement(call.format(*values), read).replace("\n  ", "\n") + "\n"


def helper_definition(declarations, call, count, read):
    parameters = ", ".join(f"const p{i}" for i in range(count))
    body = statement(call.format(*(f"p{i}" for i in range(count))), read)
    return f"{declarations}void helper({parameters}) {{\n  {body}\n}}\n"


def helper_program(declarations, call, values, read):
    arguments = ", ".join(str(v) for v in values)
    return helper_definition(declarations, call, len(values), read) + f"helper({arguments});\n"


def outcome(target, code):
    """The image sections a call affects, or the diagnostic texts of a refusal."""
    try:
        image, report = compile_for(target, code)
    except RuntimeError as failure:
        return None, diagnostics(str(failure).removeprefix("Compilation failed: "))
    elf = open_image(image)
    sections = [section_bytes(elf, name) for name in (".text", TARGETS[target]["nodes"],
                                                      ".version_json")]
    return sections, diagnostics(report["messages"])


def diagnostics(text):
    # Without their lines: a call inside a helper reports where the helper runs.
    return [line.split(" (line: ", 1)[0] + ": " + line.split("): ", 1)[1]
            for line in text.splitlines() if "(line: " in line]


def first_error(texts):
    return next(text for text in texts if text.startswith("Compiler Error"))


@pytest.mark.parametrize("target, declarations, call, valid, invalid, read", CONST_ARGUMENT_CALLS,
                         ids=[f"{row[0]}-{row[2]}" for row in CONST_ARGUMENT_CALLS])
def test_a_helper_with_const_parameters_behaves_as_the_direct_call(target, declarations, call,
                                                                   valid, invalid, read):
    direct = outcome(target, direct_program(declarations, call, valid, read))
    assert direct[0] is not None, direct[1]
    # Definition and call compile to the direct call's code and records.
    assert outcome(target, helper_program(declarations, call, valid, read)) == direct
    # The definition alone is checked without a value: nothing to refuse.
    definition = helper_definition(declarations, call, len(valid), read) + "wait(1);\n"
    checked, messages = outcome(target, definition)
    assert checked is not None, messages
    if invalid is None:
        return
    refused, reason = outcome(target, direct_program(declarations, call, invalid, read))
    assert refused is None
    # The call refuses the bad value with the built-in's own error (the
    # direct call goes on to the uses of its missing value, the helper's body ends).
    refused, texts = outcome(target, helper_program(declarations, call, invalid, read))
    assert refused is None
    assert first_error(texts) == first_error(reason)


def image_records(target, code, **extra):
    image, report = compile_for(target, code, **extra)
    assert "Error" not in report["messages"]
    elf = open_image(image)
    return section_bytes(elf, TARGETS[target]["nodes"]), section_bytes(elf, ".version_json")


# (target, options, body of a function, the program's own statements)
UNCALLED_FUNCTIONS = [
    ("VANTOR", "", 'setInt("sines/0/enables/1", 1);\n  setDouble("sines/0/phaseshift", 10);',
     'setInt("sines/1/enables/0", 1);\n'),
    ("RASKKA", "", 'setInt("sigins/0/ac", 1);\n  setDIO(3);', 'setInt("sigins/0/on", 1);\n'),
    ("KELMDI", "", "setOscFreq(7, 1e6);\n  setSinePhase(90);\n  configFreqSweep(1, 1e6, 1e3);",
     "wait(1);\n"),
    ("VANTOR", "PIM", 'setInt("sines/1/oscselect", 9);\n  resetOscPhase();', "wait(1);\n"),
    ("VANTOR", "", "var d = getDIO();\n  waitDIOTrigger();", "wait(1);\n"),
    ("RASKTE", "", "waitTLinkTrigger();", "wait(1);\n"),
]


@pytest.mark.parametrize("target, options, body, program", UNCALLED_FUNCTIONS)
def test_a_function_never_called_leaves_no_record_in_the_image(target, options, body, program):
    definition = f"void unused() {{\n  {body}\n}}\n"
    alone = image_records(target, program, options=options)
    assert image_records(target, definition + program, options=options) == alone
    # Called once, the function records what its body writes.
    called = image_records(target, definition + "unused();\n" + program, options=options)
    inline = image_records(target, body.replace("\n  ", "\n") + "\n" + program, options=options)
    assert called == inline != alone


@pytest.mark.parametrize("target, body, program", [
    ("KELMDI", "waitDIOTrigger();", "var x = getFeedback(TLINK_DATA_RAW);\n"),
    ("RASKTE", "waitTLinkTrigger();", "var x = getDIO();\n"),
])
def test_a_function_never_called_claims_no_trigger_source(target, body, program):
    definition = f"void unused() {{\n  {body}\n}}\n"
    assert image_records(target, definition + program) == image_records(target, program)


@pytest.mark.parametrize("program", [
    # The definition check fixes no index, so the program may fix another one.
    W64 + "void unused() { assignWaveIndex(w, 5); }\nassignWaveIndex(w, 6);\nplayWave(w);\n",
    # Nor does it take the name a helper gives on its one call.
    W64 + 'void name(const i) { assignWaveIndex(w, i, "pulse"); }\nname(3);\nplayWave(w);\n',
])
def test_wave_indices_and_names_are_fixed_only_by_calls(program):
    _, report = compile_for("VANTOR", program)
    assert report["messages"] == ""
