"""Programs that play waves, compiled through compile_vesl for each of the six
targets: the waveform sections and segments of the image and the ".waveforms"
index, read back with pyelftools."""

import json

import pytest

from vesl_image import open_image

vesl = pytest.importorskip("_vesl_compiler")
pytestmark = pytest.mark.skipif(not hasattr(vesl, "compile_vesl"),
                                reason="the module has no compile_vesl")

# Per target: a model name, the settings it needs and the address of its first
# waveform: the start of waveform memory where waveforms are mapped, behind the
# 4 KiB wave-table header where they are placed absolutely.
TARGETS = {
    "RASKKA": ("RASKKA", {}, 0xD0001000),
    "VANTOR": ("VANTOR8", {"samplerate": 2.4e9}, 0x80000000),
    "RASKTE": ("RASKTE", {}, 0xD0001000),
    "KELMDI": ("KELMDI4", {}, 0),
    "KELMFO": ("KELMFO", {"sequencer": "sg"}, 0),
}
PLAYING = sorted(TARGETS)

PROGRAM = """wave w = ones(64);
playWave(w);
playWave(ones(64));
playWave(zeros(64), w);
"""


def compile_for(target, code=PROGRAM):
    devtype, kwargs, _ = TARGETS[target]
    return vesl.compile_vesl(code, devtype, **kwargs)


def waveform_sections(elf):
    return [section for section in elf.iter_sections() if section.name.startswith(".wf_")]


def index_entries(elf):
    return json.loads(elf.get_section_by_name(".waveforms").data())["waveforms"]


def segment_of(elf, section):
    for segment in elf.iter_segments():
        if segment["p_type"] == "PT_LOAD" and segment.section_in_segment(section):
            return segment
    return None


@pytest.mark.parametrize("target", PLAYING)
def test_identical_waves_are_written_once_and_merges_once(target):
    image, report = compile_for(target)
    elf = open_image(image)
    entries = index_entries(elf)
    # ones(64) twice is one wave; the merge of zeros and w is the second.
    assert [(entry["channels"], entry["length"]) for entry in entries] == [("1", "64"), ("2", "64")]
    assert len(waveform_sections(elf)) == 2, report["messages"]


def test_a_call_equal_to_one_among_many_earlier_waves_shares_that_wave():
    # 300 distinct ramps; then calls equal to the 101st (0.1 written as another
    # double within 2^-52 of it, and as the same quotient) and to the first.
    code = ("cvar k;\nfor (k = 0; k < 300; k++) { playWave(1, ramp(32, 0, k / 1000.0)); }\n"
            "playWave(1, ramp(32, 0, 0.1 + 1e-17));\nplayWave(1, ramp(32, 0, 100 / 1000.0));\n"
            "playWave(1, ramp(32, 0, 0.0));\n")
    image, _ = compile_for("KELMDI", code)
    entries = index_entries(open_image(image))
    assert len(entries) == 300
    assert len({entry["name"] for entry in entries}) == 300


def test_waves_far_beyond_the_memory_of_a_cache_target_stop_the_compile_early():
    # KELMDI plays from its 384 KiB wave cache; the waves one compile makes may take
    # 16 times that (3145728 samples), so the fourth wave of a million stops it.
    code = ("cvar k;\nfor (k = 0; k < 200; k++) {\n"
            "  wave w = gauss(1000000, 500000 + k, 100000);\n}\n")
    with pytest.raises(RuntimeError, match=r"\(line: 3\): the waveforms of the program hold "
                                           r"4000000 samples together, more than the 3145728"):
        compile_for("KELMDI", code)


def test_waves_made_but_never_played_have_room_beside_the_played_ones():
    # A piece of a wave longer than the cache, and pulses whose operands take
    # several times what the played results take.
    pulses = "".join(
        f"wave p{k} = gauss(65536, 1.0, 32768, 8192) * sine(65536, 0.5, 0, {k + 2})"
        f" + drag(65536, 0.3, 32768, 8192);\nplayWave(1, p{k});\n" for k in range(2))
    code = ("wave long = gauss(600000, 300000, 50000);\n"
            "playWave(1, cut(long, 290000, 290999));\n" + pulses)
    image, _ = compile_for("KELMDI", code)
    assert [entry["length"] for entry in index_entries(open_image(image))] == \
        ["1008", "65536", "65536"]


@pytest.mark.parametrize("target", PLAYING)
def test_steps_of_wave_expressions_made_again_later_give_the_same_samples(target):
    # The unnamed steps of the first statement are given up between statements and
    # made again for the identical calls after them, whose results new waves are
    # made from; naming every step keeps them all. Both programs play the same words.
    pulse = "gauss(20000, 1.0, 10000, 3000)"
    carrier = "sine(20000, 0.5, 0, 5)"
    unnamed = (f"wave p = {pulse} * {carrier};\nvar i = 0;\nplayWave(1, p);\n"
               f"playWave(1, {carrier} * 0.5);\nplayWave(1, ({pulse} * {carrier}) + {pulse});\n")
    named = (f"wave a = {pulse};\nwave s = {carrier};\nwave p = a * s;\nplayWave(1, p);\n"
             "playWave(1, s * 0.5);\nplayWave(1, p + a);\n")
    played = []
    for code in (unnamed, named):
        image, _ = compile_for(target, code)
        played.append([section.data() for section in waveform_sections(open_image(image))])
    assert len(played[0]) == 3
    assert played[0] == played[1]


@pytest.mark.parametrize("target", PLAYING)
def test_waveform_sections_hold_the_samples_below_the_code(target):
    image, _ = compile_for(target)
    elf = open_image(image)
    single, merged = waveform_sections(elf)
    word = single.data()[:2]
    assert word != bytes(2), "ones(64) is not silence"
    assert single.data() == word * 64
    # The merge interleaves its channels: silence on channel 1, the wave on channel 2.
    assert merged.data() == (bytes(2) + word) * 64
    text = elf.get_section_by_name(".text")
    code_segment = segment_of(elf, text)
    for section in (single, merged):
        segment = segment_of(elf, section)
        assert segment is not None, section.name
        assert segment["p_vaddr"] < code_segment["p_vaddr"]


@pytest.mark.parametrize("target", PLAYING)
def test_waveforms_follow_each_other_from_the_first_address(target):
    image, _ = compile_for(target)
    elf = open_image(image)
    address = TARGETS[target][2]
    for section in waveform_sections(elf):
        assert section["sh_addr"] == address, section.name
        # One loadable segment per waveform, holding that waveform alone.
        segment = segment_of(elf, section)
        assert (segment["p_vaddr"], segment["p_filesz"]) == (address, section["sh_size"])
        address += section["sh_size"]


def test_silence_is_zero_words_on_every_target():
    for target in PLAYING:
        image, _ = compile_for(target, "playWave(zeros(64));\n")
        elf = open_image(image)
        (section,) = waveform_sections(elf)
        assert section.data() == bytes(64 * 2), target


def test_the_target_without_plain_plays_refuses_them():
    with pytest.raises(RuntimeError) as failure:
        vesl.compile_vesl(PROGRAM, "KELMTE4")
    assert "function 'playWave' not supported on KELMTE devices" in str(failure.value)
