"""The I/O built-ins end to end: the external trigger source a program claims
is written to ".version_json", mixing the two sources is an error at the
line of the call, and refused arguments are reported at their line."""

import json

import pytest

from vesl_image import compile_for, open_image, section_bytes


def triggering(image):
    version = json.loads(section_bytes(open_image(image), ".version_json").rstrip(b"\0"))
    return version.get("external_triggering")


@pytest.mark.parametrize("name, code, source", [
    ("VANTOR", "var d = getDIO();\nsetDIO(d);\n", "dio"),
    ("RASKKA", "waitDIOTrigger();\n", "dio"),
    ("KELMTE", "var f = getFeedback(TLINK_DATA_RAW);\n", "tlink"),
    ("RASKTE", "waitTLinkTrigger();\n", "tlink"),
])
def test_the_claimed_trigger_source_is_recorded(name, code, source):
    image, report = compile_for(name, code)
    assert report["messages"] == ""
    assert triggering(image) == source


def test_a_program_without_external_trigger_records_no_source():
    image, _ = compile_for("VANTOR", "wait(100);\n")
    assert triggering(image) is None


@pytest.mark.parametrize("code", [
    "var d = getDIO();\nvar f = getFeedback(TLINK_DATA_RAW);\n",
    "var f = getFeedback(TLINK_DATA_RAW);\nwaitDIOTrigger();\n",
])
def test_mixing_dio_and_tlink_is_an_error_at_the_second_call(code):
    with pytest.raises(RuntimeError) as failure:
        compile_for("VANTOR", code)
    assert ("Compiler Error (line: 2): DIO and TLink external triggering can't be mixed in the "
            "same program") in str(failure.value)


@pytest.mark.parametrize("name, code, error", [
    # Counts from 2^31 up once wrapped to negative counts or escaped without a line.
    ("VANTOR", "wait(1);\nwait(3000000000);\n",
     "(line: 2): value 3000000000 is out of range for 32 bits"),
    ("RASKKA", "wait(1);\n\nwait(5000000000);\n",
     "(line: 3): value 5000000000 is out of range for 32 bits"),
    ("KELMDI", "setPRNGSeed(\"seed\");\n",
     "(line: 1): function 'setPRNGSeed' expects a single const, cvar or var argument"),
    ("VANTOR", "var a = 0;\nvar t = getDigTrigger(3);\n",
     "(line: 2): 'getDigTrigger' index must be 1 or 2"),
    ("RASKKA", "setUserReg(16, 1);\n",
     "(line: 1): setUserReg register must be in the range of 0 to 15"),
    ("RASKTE", "startQA(1, 0, -1);\n", "(line: 1): invalid value for argument 3 of function startQA"),
])
def test_refused_arguments_are_errors_at_the_calls_line(name, code, error):
    with pytest.raises(RuntimeError) as failure:
        compile_for(name, code)
    assert "Compiler Error " + error in str(failure.value)


def test_a_refused_argument_inside_a_user_function_is_reported_at_its_call():
    code = "void pause(const n) {\n  wait(n);\n}\n\npause(-4);\n"
    with pytest.raises(RuntimeError) as failure:
        compile_for("VANTOR", code)
    assert "Compiler Error (line: 5): wait expects a positive argument" in str(failure.value)


def test_set_dio_records_the_dio_output_as_a_custom_node():
    image, _ = compile_for("VANTOR", "setDIO(5);\nsetDIO(6);\n")
    nodes = json.loads(section_bytes(open_image(image), ".nodes_json").rstrip(b"\0"))
    assert [node["modes"] for node in nodes["nodes"]] == [["custom"]]
