"""Indexed, special and wave-table plays compiled through compile_vesl: the
window checks, the register set before an indexed play, auxiliary
interleaving, silence lengths per target, cache locks, rate settings, the
command-table codes per target, DIO table entries and fixed wave indices and
names, with the ".waveforms" index read back with pyelftools."""

import json

import pytest

from vesl_image import open_image

vesl = pytest.importorskip("_vesl_compiler")
pytestmark = pytest.mark.skipif(not hasattr(vesl, "compile_vesl"),
                                reason="the module has no compile_vesl")

SETTINGS = {
    "RASKKA": ("RASKKA", {}),
    "RASKTE": ("RASKTE", {}),
    "VANTOR": ("VANTOR8", {"samplerate": 2.4e9}),
    "KELMDI": ("KELMDI4", {}),
    "KELMFO": ("KELMFO", {"sequencer": "sg"}),
}


def compile_for(target, code):
    devtype, kwargs = SETTINGS[target]
    image, report = vesl.compile_vesl(code, devtype, **kwargs)
    return open_image(image), report["messages"]


def failure_of(target, code):
    devtype, kwargs = SETTINGS[target]
    with pytest.raises(RuntimeError) as failure:
        vesl.compile_vesl(code, devtype, **kwargs)
    return str(failure.value)


def index_entries(elf):
    waveforms = json.loads(elf.get_section_by_name(".waveforms").data())["waveforms"]
    return waveforms or []


def code_lines(elf):
    text = elf.get_section_by_name(".asm").data().decode()
    return [line.strip() for line in text.splitlines() if line.strip()]


# ---- Indexed plays ----

@pytest.mark.parametrize("window, message", [
    ("101, 10", "(line: 2): playWaveIndexed offset is higher than the waveform length itself"),
    ("90, 20", "(line: 2): playWaveIndexed length is too long for the given offset"),
    ("0, 101", "(line: 2): playWaveIndexed length is too long for the given offset"),
    ("-8, 16", "(line: 2): playWaveIndexed offset is higher than the waveform length itself"),
    ("0, -16", "(line: 2): playWaveIndexed length is too long for the given offset"),
    ("101, 10, 1", "(line: 2): playWaveIndexed offset is higher than the waveform length itself"),
    ("0, 64, 1, 2", "(line: 2): mixing of numbered and unnumbered channels"),
])
def test_indexed_windows_outside_the_wave_are_refused(window, message):
    code = f"wave w = ones(100);\nplayWaveIndexed(w, {window});\n"
    assert message in failure_of("RASKTE", code)


def test_an_offset_error_inside_a_function_is_reported_where_the_offset_is_passed():
    # The offset is the function's parameter: with a rate behind the window
    # the error still names the offset, so it lands on the call's line.
    code = ("wave w = ones(100);\nvoid f(const o) {\n  playWaveIndexed(w, o, 20, 1);\n}\n"
            "f(101);\n")
    assert ("(line: 5): playWaveIndexed offset is higher than the waveform length itself"
            in failure_of("RASKTE", code))


def test_an_empty_window_warns_and_plays_nothing():
    elf, messages = compile_for("RASKTE", "wave w = ones(100);\nplayWaveIndexed(w, 100, 0);\n")
    assert "Warning (line: 2): playWaveIndexed length is 0, no wave will be played" in messages
    assert not any(line.startswith("wvf") for line in code_lines(elf))


def test_a_compile_time_offset_is_set_in_a_register_before_the_play():
    elf, _ = compile_for("RASKTE", "wave w = ones(128);\nplayWaveIndexed(w, 80, 32);\n")
    lines = code_lines(elf)
    plays = [i for i, line in enumerate(lines) if line.startswith("wvf ")]
    offsets = [i for i, line in enumerate(lines) if line.startswith("addi") and line.endswith(", 80")]
    assert plays and offsets and offsets[0] < plays[0], lines
    # The played wave is loaded whole; the play reads 32 samples of it.
    assert [(e["channels"], e["length"]) for e in index_entries(elf)] == [("1", "128")]
    assert lines[plays[0]].endswith(", 64"), lines[plays[0]]


def test_auxiliary_waves_are_interleaved_into_one_wave():
    code = "wave a = ones(64);\nwave z = zeros(64);\nplayAuxWave(a, z, z, z);\n"
    elf, _ = compile_for("RASKTE", code)
    (entry,) = index_entries(elf)
    assert (entry["channels"], entry["length"]) == ("1", "256")
    (section,) = [s for s in elf.iter_sections() if s.name.startswith(".wf_")]
    one = section.data()[:2]
    assert one != bytes(2)
    assert section.data() == (one + bytes(6)) * 64


def test_auxiliary_indexed_plays_fill_missing_slots_with_zeros():
    code = "wave a = ones(64);\nvar k = 0;\nplayAuxWaveIndexed(a, a, a, k, 64);\n"
    elf, _ = compile_for("RASKKA", code)
    (entry,) = index_entries(elf)
    assert (entry["channels"], entry["length"]) == ("1", "256")
    (section,) = [s for s in elf.iter_sections() if s.name.startswith(".wf_")]
    one = section.data()[:2]
    assert section.data() == (one * 3 + bytes(2)) * 64


# ---- Special plays ----

@pytest.mark.parametrize("target, code, warnings", [
    ("VANTOR", "playZero(10);", ["play length 10 is below minimum of 32 samples, will be extended"]),
    ("VANTOR", "playZero(40);",
     ["play length 40 is not aligned to 16 samples and will be extended to 48 samples"]),
    ("VANTOR", "playHold(48);", []),
    ("KELMDI", "playHold(1024);", []),
    ("RASKTE", "playZero(131064);", []),
    ("RASKKA", "playZero(20);",
     ["play length 20 is not aligned to 8 samples and will be extended to 24 samples"]),
])
def test_silence_lengths_per_target(target, code, warnings):
    _, messages = compile_for(target, code + "\n")
    assert [line.split("): ", 1)[1] for line in messages.splitlines() if line] == warnings


@pytest.mark.parametrize("target, code, message", [
    ("RASKTE", "playZero(131072);", "function 'playZero' expects argument 1 to be less than 131072"),
    ("VANTOR", "playZero(2147483647);",
     "function 'playZero' expects argument 1 to be less than 2147483632"),
    ("RASKKA", "var n = 64;\nplayZero(n);", "playZero can't be called with var arguments"),
    ("RASKTE", "playHold(64);", "function 'playHold' not supported on RASKTE devices"),
    ("RASKTE", "wave w = ones(64);\nlock(\"w\");", "it's just possible to lock variables of type wave"),
    ("RASKTE", "wave w = ones(64);\nunlock(w, w);", "unlock expects exactly one argument"),
    ("RASKTE", "setRate(16);", "invalid value for argument 0 of function setRate"),
    ("RASKTE", "setRate(-1);", "invalid value for argument 0 of function setRate"),
    ("RASKTE", "var r = 2;\nsetRate(r);", "setRate expects a const argument"),
    ("RASKTE", "wave w = ones(64);\nplayWave(w, 16);", "invalid value for argument 1 of function playWave"),
    ("RASKTE", "wave w = ones(64);\nplayAuxWave(w, 6);",
     "playAuxWave sample rate can not be greater than 14.0 MHz"),
    ("RASKTE", "wave w = ones(64);\nplayDIOWave(w);",
     "playDIOWave sample rate can not be greater than 450 MHz"),
    ("VANTOR", "setPrecompClear();", "setPrecompClear expects just one const argument"),
])
def test_special_play_diagnostics(target, code, message):
    assert message in failure_of(target, code + "\n")


def test_locks_and_rate_settings_compile_into_the_plays():
    code = "wave w = ones(64);\nlock(w);\nplayWave(w);\nunlock(w);\nsetRate(2);\nplayWave(w);\n"
    elf, messages = compile_for("RASKTE", code)
    assert messages == ""
    lines = code_lines(elf)
    assert len([line for line in lines if line.startswith("wvf ")]) == 2
    # The second play runs at the new default rate: its configuration word changes.
    configs = [line for line in lines if line.startswith("cwvf")]
    assert len(set(configs)) >= 2, lines


def test_precompensation_clear_compiles_on_vantor():
    _, messages = compile_for("VANTOR", "setPrecompClear(1);\nplayZero(64);\n")
    assert messages == ""


# ---- Command table and wave indices ----

@pytest.mark.parametrize("target, code", [("VANTOR", 1024), ("KELMDI", 4096), ("KELMFO", 4096)])
def test_the_dio_play_selects_the_code_past_the_table_indices(target, code):
    elf, _ = compile_for(target, "playWaveDIO();\n")
    assert f"wvfet R0, {code}" in code_lines(elf)


@pytest.mark.parametrize("target, entries", [("VANTOR", 1024), ("KELMDI", 4096), ("KELMFO", 4096)])
def test_table_entries_play_by_index_and_by_feedback_data(target, entries):
    code = ("executeTableEntry(5);\n"
            "executeTableEntry(TLINK_DATA_TOVAN_REGISTER, 40);\n"
            "playWaveTLink(TLINK_DATA_TOVAN_DECODER);\n")
    elf, messages = compile_for(target, code)
    lines = code_lines(elf)
    assert "wvfet R0, 5" in lines
    register_play = lines.index(f"wvfet R0, {9 * entries}")
    # The wait cycles are stored just before the play they belong to.
    assert lines[register_play - 1].startswith("st ") and lines[register_play - 1].endswith(", 111")
    assert f"wvfet R0, {13 * entries}" in lines
    assert "function 'playWaveTLink' is deprecated, please use 'executeTableEntry'" in messages
    assert "(line: 1): Invalid table index used for executeTableEntry" in failure_of(
        target, f"executeTableEntry({entries * 2});\n")


def test_dio_and_feedback_triggering_do_not_mix():
    assert "DIO and TLink external triggering can't be mixed" in failure_of(
        "VANTOR", "playWaveDIO();\nplayWaveTLink(TLINK_DATA_RAW);\n")


def test_dio_table_waves_are_loaded_and_limited_by_the_cache():
    elf, messages = compile_for("VANTOR", "wave w = ones(64);\nsetWaveDIO(3, w);\nplayWaveDIO();\n")
    assert messages == ""
    assert [(e["channels"], e["length"]) for e in index_entries(elf)] == [("1", "64")]
    # Two halves of the 1 MiB cache at different indices fill it.
    half = "wave h = ones(262144);\nsetWaveDIO(1, h);\nsetWaveDIO(1, h);\nsetWaveDIO(2, h);\n"
    assert "(line: 4): setWaveDIO waveform too long; cache memory full" in failure_of("VANTOR", half)
    assert "invalid value for argument 0 of function setWaveDIO" in failure_of(
        "VANTOR", "wave w = ones(64);\nsetWaveDIO(1024, w);\n")


def test_assigned_indices_place_waves_in_the_index():
    code = ("wave a = ones(64);\nwave b = ones(64);\n"
            "assignWaveIndex(a, b, 10);\nassignWaveIndex(a, 4, \"pulse\");\nplayWave(a);\n")
    elf, messages = compile_for("VANTOR", code)
    assert messages == ""
    entries = index_entries(elf)
    assert entries[4]["name"] == "pulse"
    assert (entries[10]["channels"], entries[10]["length"]) == ("2", "64")
    # The user's own wave keeps its name and still plays.
    assert any(entry["function"] == "ones(64)" and entry["name"] != "pulse" for entry in entries)


@pytest.mark.parametrize("code, message", [
    ("assignWaveIndex(w, 1, \"9lives\");", "invalid waveform name encountered"),
    ("assignWaveIndex(w, 1, \"a\");\nassignWaveIndex(v, 2, \"a\");",
     "waveform name a is already in use"),
    ("assignWaveIndex(w);", "assignWaveIndex: only const waveform index allowed"),
    ("assignWaveIndex(w, 5, 6);", "assignWaveIndex: unexpected arguments"),
    ("assignWaveIndex(w, 5);\nassignWaveIndex(w, 6);", "waveform __ones_1_1 has already assigned index"),
    ("assignWaveIndex(w, -1);", "invalid value for argument 1 of function assignWaveIndex"),
])
def test_index_and_name_rules(code, message):
    source = "wave w = ones(64);\nwave v = ones(32);\n" + code + "\n"
    assert message in failure_of("VANTOR", source)
