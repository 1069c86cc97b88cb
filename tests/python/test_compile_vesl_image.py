"""The program image of compile_vesl read back with pyelftools: header,
sections in order, segment addresses and the bytes of every metadata section,
for all six targets."""

import json
import struct

import pytest

import _vesl_compiler as vesl
from vesl_image import (METADATA_ORDER, PACKED_VERSION, TARGETS, compile_for as compile_target,
                        line_map, load_segments, open_image, section_bytes, section_names,
                        segment_of, text_words)

PROGRAM = "var i = 0;\nwhile (i < 3) {\n  i = i + 1;\n}\n"


def compile_for(name, code=PROGRAM, **extra):
    return compile_target(name, code, **extra)


@pytest.fixture(params=sorted(TARGETS), scope="module")
def compiled(request):
    name = request.param
    image, report = compile_for(name)
    return name, TARGETS[name], image, report, open_image(image)


def test_report_has_exactly_messages_and_maxelfsize(compiled):
    _, target, _, report, _ = compiled
    assert list(report) == ["messages", "maxelfsize"]
    assert report["messages"] == ""
    assert report["maxelfsize"] == target["maxelf"]


def test_header_is_an_elf32_executable_for_machine_zero(compiled):
    _, _, image, _, elf = compiled
    assert image[:4] == b"\x7fELF"
    assert len(image) % 4 == 0
    assert elf.elfclass == 32 and elf.little_endian
    assert elf.header.e_type == "ET_EXEC"
    assert elf.header.e_machine == "EM_NONE"
    assert elf.header.e_ident.EI_OSABI == "ELFOSABI_SYSV"


def test_sections_in_order(compiled):
    _, target, _, _, elf = compiled
    names = section_names(elf)
    assert names[:2] == ["", ".shstrtab"]
    text = names.index(".text")
    assert all(name.startswith((".wf_", ".dd_")) for name in names[2:text])
    expected = [name for name in METADATA_ORDER
                if name not in (".required_sample_rate",)
                and (name not in (".nodes", ".nodes_json") or name == target["nodes"])]
    assert names[text + 1:] == expected


def test_code_segment_and_entry_follow_the_waveforms(compiled):
    _, target, _, _, elf = compiled
    code = segment_of(elf, ".text")
    assert code["p_vaddr"] == elf.header.e_entry
    assert code["p_flags"] & 1  # executable
    assert code["p_filesz"] == len(section_bytes(elf, ".text"))
    # Without waveforms the code sits at the start of waveform memory (behind a
    # wave-table header in the absolute layout).
    if target["mapped"]:
        assert code["p_vaddr"] == target["memory"]
    else:
        assert target["memory"] <= code["p_vaddr"] < target["memory"] + 0x10000


def test_code_words_and_line_map(compiled):
    _, _, _, _, elf = compiled
    words = text_words(elf)
    assert words and words[-1] == 0  # closed by a zero word
    rows = line_map(elf)
    assert 0 < len(rows) <= len(words)
    assert [row[0] for row in rows] == list(range(len(rows)))
    assert [row[1] for row in rows] == list(range(len(rows)))
    positions = [row[2] for row in rows]
    assert positions == sorted(positions) and positions[0] >= 1
    assert {row[3] for row in rows} <= {0, 1, 2, 3, 4}


def test_text_sections(compiled):
    _, _, _, _, elf = compiled
    assert section_bytes(elf, ".filename") == b"output"
    assert section_bytes(elf, ".c") == PROGRAM.encode()
    asm = section_bytes(elf, ".asm").decode()
    assert asm.endswith("\n")
    assert all(line.startswith(" " * 8) or line[:1].isalpha() for line in asm.splitlines())
    assert section_bytes(elf, ".arguments") == b'{"destination":"output","waves":""}\n'


def test_program_text_kinds_give_one_image_holding_the_text():
    # The binding reads a str or bytes in place and copies only a bytearray,
    # which may change while the compilation runs without the interpreter lock.
    text = PROGRAM + "// caf\u00e9 \u2013 \U0001F600\n"
    image, _ = vesl.compile_vesl(text, "KELMDI4")
    assert section_bytes(open_image(image), ".c") == text.encode()
    for code in (text.encode(), bytearray(text.encode())):
        assert vesl.compile_vesl(code, "KELMDI4")[0] == image
    for refused in (5, None, "\ud800", [text]):
        with pytest.raises(TypeError, match=r"\(code: str, devtype: str"):
            vesl.compile_vesl(refused, "KELMDI4")


def test_node_list_of_a_program_without_node_writes(compiled):
    _, target, _, _, elf = compiled
    data = section_bytes(elf, target["nodes"])
    assert data == (b"" if target["nodes"] == ".nodes" else b'{"nodes":[]}')


def test_channels_and_waveform_index(compiled):
    _, _, _, _, elf = compiled
    channels, four = struct.unpack("<2i", section_bytes(elf, ".channels"))
    assert channels >= 0 and four in (0, 1)
    # No waveform: the property tree writer's form of an empty array.
    assert section_bytes(elf, ".waveforms") == b'{"waveforms":""}\n'


def test_version_sections(compiled):
    _, target, _, _, elf = compiled
    version = section_bytes(elf, ".version_json")
    assert json.loads(version) == {"compiler": str(PACKED_VERSION), "target": target["target"],
                                   "bitstream": str(target["bitstream"])}
    assert version.startswith(b'{"compiler":"402975934","target":')
    assert section_bytes(elf, ".version_bin") == struct.pack(
        "<I4sII", PACKED_VERSION, target["tag"], target["bitstream"], 0)


def test_data_sections_are_not_loaded(compiled):
    _, _, _, _, elf = compiled
    for name in (".filename", ".c", ".asm", ".linenr", ".arguments", ".version_bin"):
        section = elf.get_section_by_name(name)
        assert section["sh_flags"] == 0 and section["sh_addralign"] == 4, name
        assert all(not segment.section_in_segment(section) for segment in load_segments(elf))


def test_filename_keeps_only_the_last_component_destination_keeps_all():
    image, _ = compile_for("KELMDI", filename="some/dir/prog.elf")
    elf = open_image(image)
    assert section_bytes(elf, ".filename") == b"prog.elf"
    assert section_bytes(elf, ".arguments") == (
        b'{"destination":"some\\/dir\\/prog.elf","waves":""}\n')


REQUIRED_RATE_CASES = [
    # (code, keyword settings, expected section content or None)
    ("const r = DEVICE_SAMPLE_RATE;\n" + PROGRAM, {"samplerate": 1.8e9},
     struct.pack("<f", 1.8e9)),
    (PROGRAM, {"samplerate": 1.8e9}, None),
    # The largest accepted rate still fits the section's single precision.
    ("const r = DEVICE_SAMPLE_RATE;\n" + PROGRAM, {"samplerate": 3.4e38},
     struct.pack("<f", 3.4e38)),
]


@pytest.mark.parametrize("code, kwargs, expected", REQUIRED_RATE_CASES)
def test_required_sample_rate_only_when_read_and_given(code, kwargs, expected):
    image, _ = vesl.compile_vesl(code, "VANTOR8", **kwargs)
    elf = open_image(image)
    section = elf.get_section_by_name(".required_sample_rate")
    if expected is None:
        assert section is None
    else:
        assert section.data() == expected
        names = section_names(elf)
        assert names.index(".required_sample_rate") == names.index(".channels") + 1


def test_sample_rate_constant_without_a_rate_writes_no_section():
    image, _ = compile_for("KELMDI", code="const r = DEVICE_SAMPLE_RATE;\n" + PROGRAM)
    assert open_image(image).get_section_by_name(".required_sample_rate") is None


def test_same_program_gives_the_same_image():
    first, _ = compile_for("VANTOR")
    second, _ = compile_for("VANTOR")
    assert first == second
