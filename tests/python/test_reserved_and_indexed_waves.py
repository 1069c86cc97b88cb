"""Reserve-only waves and explicit wave indices, end to end: a placeholder wave
reserves memory without samples (no file bytes where waveforms are mapped),
and the indices below an explicit one are filled with reserve-only fillers."""

import json

import pytest

from vesl_image import open_image

vesl = pytest.importorskip("_vesl_compiler")

PROGRAM = """wave p = placeholder(1024);
playWave(p);
wave w = ones(64);
assignWaveIndex(w, 3);
playWave(w);
"""

# Model, settings, whether waveforms are mapped (reserve-only sections then
# take no file bytes).
TARGETS = [
    ("KELMDI4", {}, True),
    ("VANTOR8", {"samplerate": 2.4e9}, True),
    ("RASKKA", {}, False),
]


@pytest.mark.parametrize("devtype,kwargs,mapped", TARGETS)
def test_placeholder_and_fillers(devtype, kwargs, mapped):
    image, report = vesl.compile_vesl(PROGRAM, devtype, **kwargs)
    elf = open_image(image)
    entries = json.loads(elf.get_section_by_name(".waveforms").data())["waveforms"]
    names = [entry["name"] for entry in entries]
    # The placeholder takes index 0, fillers hold 1 and 2, w sits at 3.
    assert len(names) == 4, report["messages"]
    assert entries[0]["function"] == "placeholder(1024)"
    assert all(name.startswith("__filler_") for name in names[1:3])
    assert entries[3]["function"] == "ones(64)"

    sections = {s.name: s for s in elf.iter_sections() if s.name.startswith(".wf_")}
    reserved = [sections[".wf_" + name] for name in names[:3]]
    expected_type = "SHT_NOBITS" if mapped else "SHT_PROGBITS"
    assert [s["sh_type"] for s in reserved] == [expected_type] * 3
    assert sections[".wf_" + names[3]]["sh_type"] == "SHT_PROGBITS"
    # 1024 samples of 2 bytes are reserved for the placeholder.
    assert reserved[0]["sh_size"] == 2048
