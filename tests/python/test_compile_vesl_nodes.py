"""The instrument nodes a program writes, as compile_vesl stores them in the
image: direct addresses and sizes in ".nodes" on the RASK targets, a JSON list
with the access modes in ".nodes_json" elsewhere; and the diagnostics of the
node-writing and oscillator built-ins at the line of the call."""

import json
import struct

import pytest

from vesl_image import TARGETS, compile_for, open_image, section_bytes


def node_section(name, code, **extra):
    image, report = compile_for(name, code, **extra)
    return section_bytes(open_image(image), TARGETS[name]["nodes"]), report


@pytest.mark.parametrize("name, code, words", [
    ("RASKKA", 'setInt("sigins/0/ac", 1);\nsetDouble("oscs/1/freq", 1e6);\nsetInt("sigins/0/ac", 0);\n',
     (0x1D04, 1, 0x1408, 2)),
    ("RASKKA", 'setInt("outputpwas/1/samplecount", 5);\n', (0x43A0, 2)),
    ("RASKTE", 'setInt("qas/0/integration/length", 4096);\nsetDouble("oscs/0/freq", 1e6);\n',
     (0x673C, 1, 0x1400, 2)),
])
def test_rask_images_list_direct_addresses_and_sizes(name, code, words):
    data, report = node_section(name, code)
    assert report["messages"] == ""
    assert struct.unpack(f"<{len(data) // 4}I", data) == words


def test_json_node_lists_carry_every_access_mode_in_first_use_order():
    code = ('setInt("sines/0/enables/1", 1);\n'
            'resetOscPhase();\n'
            'setDouble("sines/0/phaseshift", 10);\n'
            'setSinePhase(0, 90);\n')
    data, report = node_section("VANTOR", code)
    assert report["messages"] == ""
    assert json.loads(data) == {"nodes": [
        {"name": "SINEENABLE", "index": [0, 1], "size": 1, "modes": ["soft"]},
        {"name": "OSCPHASERST", "index": [], "size": 1, "modes": ["direct"]},
        {"name": "SINEPHASE", "index": [0], "size": 1, "modes": ["direct", "custom"]},
    ]}


@pytest.mark.parametrize("name, code, nodes", [
    ("KELMDI", "setOscFreq(7, 1e6);\nsetSinePhase(90);\n",
     [{"name": "SGOSCFREQ", "index": [0, 7], "size": 2, "modes": ["custom"]},
      {"name": "SGSINEPHASE", "index": [0, 0], "size": 1, "modes": ["custom"]}]),
    ("KELMFO", "configFreqSweep(1, 1e6, 1e3);\nvar s = setSweepStep(1, 3);\n",
     [{"name": "SGOSCFREQ", "index": [0, 1], "size": 2, "modes": ["custom"]}]),
    ("KELMTE", "setOscFreq(0, -1e6);\nconfigFreqSweep(1, 1e6, 1e3);\n",
     [{"name": "QAOSCFREQ", "index": [0, 0], "size": 2, "modes": ["custom"]}]),
])
def test_oscillator_builtins_record_their_nodes(name, code, nodes):
    data, report = node_section(name, code)
    assert report["messages"] == ""
    assert json.loads(data) == {"nodes": nodes}


def test_oscillator_selection_requires_the_option_it_uses():
    code = 'setInt("sines/1/oscselect", 9);\n'
    image, _ = compile_for("VANTOR", code, options="PIM")
    version = json.loads(section_bytes(open_image(image), ".version_json"))
    assert version.get("required_options") == ["PIM"]
    image, _ = compile_for("VANTOR", code)
    assert "required_options" not in json.loads(section_bytes(open_image(image), ".version_json"))


def test_a_write_for_another_device_of_the_group_is_left_out():
    data, report = node_section("RASKKA", 'setInt("/1/sigins/0/ac", 1);\nsetInt("/0/sigins/0/on", 1);\n')
    assert report["messages"] == ""
    assert struct.unpack("<2I", data) == (0x1D24, 1)


def test_precision_warning_names_the_call_line():
    _, report = node_section("RASKKA", 'var i = 0;\nsetInt("sigins/0/ac", 2.5);\n')
    assert report["messages"] == ("Warning (line: 2): node 'sigins/0/ac' requires an integer "
                                  "value, therefore the double precision is lost\n")


FAILURES = [
    ("RASKKA", 'var i = 0;\nsetInt("sigins/9/ac", 1);\n', 2, "node 'sigins/9/ac' doesn't exist"),
    ("RASKKA", 'var f = 1;\nsetDouble("oscs/0/freq", f);\n', 2,
     "frequency node 'oscs/0/freq' can only be set using a const or cvar"),
    ("RASKKA", 'var i = 0;\n\nsetInt("sigins/0/ac", 5e9);\n', 3,
     "value 5000000000 is out of range for 32 bits"),
    ("RASKKA", 'setDouble("oscs/0/freq", 1e30);\n', 1, "does not fit into a frequency word"),
    ("RASKKA", 'setInt("/99999999999999999999999/sigins/0/ac", 1);\n', 1,
     "node '/99999999999999999999999/sigins/0/ac' doesn't exist"),
    ("KELMDI", 'var i = 0;\nsetOscFreq(0, 2e9);\n', 2, "invalid value for argument 1 of function setOscFreq"),
    ("KELMDI", 'setSweepStep(0, "x");\n', 1, "function 'setSweepStep' expects (const, var) as arguments"),
    ("VANTOR", 'var i = 0;\nresetOscPhase(16);\n', 2, "invalid resetOscPhase argument"),
]


@pytest.mark.parametrize("name, code, line, text", FAILURES)
def test_refusals_are_errors_at_the_call_line(name, code, line, text):
    with pytest.raises(RuntimeError) as raised:
        compile_for(name, code)
    assert f"Compiler Error (line: {line}): " in str(raised.value)
    message = [entry for entry in str(raised.value).splitlines() if text in entry]
    assert message and f"Compiler Error (line: {line}): " in message[0]


def test_a_path_of_any_length_is_refused_without_a_crash():
    for path in ("/0/" + "a" * 200000, "awgs/0/" + "x" * 200000, "/0/" + "/" * 200000 + "a"):
        with pytest.raises(RuntimeError, match="doesn't exist"):
            compile_for("RASKKA", f'setInt("{path}", 1);\n')


def asm_lines(name, code):
    image, _ = compile_for(name, code)
    text = section_bytes(open_image(image), ".asm").decode()
    return [line.split(":")[-1].strip() for line in text.splitlines() if line.strip()]


def test_vantor_trap_writes_guard_register_zero_before_the_trap():
    lines = asm_lines("VANTOR", 'setInt("sines/0/enables/1", 1);\n')
    trap = lines.index("trap")
    load, store = lines[trap - 2].split(), lines[trap - 1].split()
    assert load[0] == "ld" and load[2] == "0"
    assert store[0] == "st" and store[1] == load[1] and store[2] == "0"
    assert any(line.endswith(", 16") for line in lines[:trap])


def test_a_run_time_value_fills_the_high_word_of_a_long_node_with_its_sign():
    lines = asm_lines("RASKKA", 'var r = getUserReg(1);\nsetInt("outputpwas/1/samplecount", r);\n')
    mnemonics = [line.split()[0] for line in lines]
    assert "andr" in mnemonics and "brz" in mnemonics
    high = next(i for i, line in enumerate(lines) if line.startswith("st") and line.endswith(", 19"))
    assert mnemonics[high - 1] == "addi" and lines[high - 1].endswith(", -1")
