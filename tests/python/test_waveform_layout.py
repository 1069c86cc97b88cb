"""The waveform segments of a program image in the mapped and the absolute
layout, as written by the program-image writer and read back with pyelftools."""

import io
import os
import subprocess

import pytest
from elftools.elf.elffile import ELFFile

SAMPLES = os.environ.get("VESL_ELF_SAMPLES")

pytestmark = pytest.mark.skipif(not SAMPLES, reason="VESL_ELF_SAMPLES names no sample writer")


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("layout")
    subprocess.run([SAMPLES, str(folder)], check=True)
    return folder


def segments_with_sections(elf):
    """(vaddr, memsz, filesz, [section names]) of each loadable segment."""
    sections = [section for section in elf.iter_sections() if section.name]
    rows = []
    for segment in elf.iter_segments():
        if segment["p_type"] != "PT_LOAD":
            continue
        names = [section.name for section in sections if segment.section_in_segment(section)]
        rows.append((segment["p_vaddr"], segment["p_memsz"], segment["p_filesz"], names))
    return rows


def test_mapped_layout_writes_every_used_waveform_in_order(images):
    elf = ELFFile(io.BytesIO((images / "layout_mapped.elf").read_bytes()))
    assert segments_with_sections(elf)[:3] == [
        (0x80000080, 8, 8, [".wf_first"]),
        (0x80000000, 256, 0, [".wf_reserved"]),
        (0x800000C0, 8, 8, [".wf_unloaded"]),
    ]
    reserved = elf.get_section_by_name(".wf_reserved")
    assert reserved["sh_type"] == "SHT_NOBITS" and reserved["sh_size"] == 256
    assert not any(section.name.startswith(".dd_") for section in elf.iter_sections())


def test_absolute_layout_packs_loaded_waveforms_with_padding(images):
    elf = ELFFile(io.BytesIO((images / "layout_absolute.elf").read_bytes()))
    rows = segments_with_sections(elf)
    assert rows[:2] == [
        (0xD0000000, 0x48, 0x48, [".dd_a", ".wf_a"]),
        # 0x98 bytes since the end of "a": 0x80 of padding, the rest in no segment.
        (0xD0000060, 0x88, 0x88, [".dd_c", ".wf_c"]),
    ]
    names = [section.name for section in elf.iter_sections()]
    assert ".wf_empty" not in names and ".wf_unloaded" not in names
    assert elf.get_section_by_name(".dd_c").data() == bytes(0x80)
    assert len(elf.get_section_by_name(".wf_c").data()) == 8
