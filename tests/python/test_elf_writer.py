"""ELF images of the output subsystem, read back with pyelftools and readelf."""

import os
import shutil
import subprocess

import pytest

from vesl_image import open_image, section_names

SAMPLES = os.environ.get("VESL_ELF_SAMPLES")

pytestmark = pytest.mark.skipif(not SAMPLES, reason="VESL_ELF_SAMPLES names no sample writer")


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    folder = tmp_path_factory.mktemp("elf")
    subprocess.run([SAMPLES, str(folder)], check=True)
    return folder


def open_elf(images, name):
    return open_image((images / name).read_bytes())


def test_every_image_passes_readelf_without_warnings(images):
    if shutil.which("readelf") is None:
        pytest.skip("readelf is not installed")
    files = sorted(images.iterdir())
    assert files
    for path in files:
        result = subprocess.run(["readelf", "-a", "-W", str(path)],
                                capture_output=True, text=True, check=False)
        assert result.returncode == 0, (path.name, result.stderr)
        assert result.stderr == "", (path.name, result.stderr)
        assert "warning" not in result.stdout.lower(), path.name


def test_new_image_has_only_the_initial_sections(images):
    elf = open_elf(images, "empty.elf")
    assert elf.elfclass == 32 and elf.little_endian
    header = elf.header
    assert header.e_type == "ET_DYN"
    assert header.e_machine == "EM_NONE"
    assert header.e_ident.EI_OSABI == "ELFOSABI_SYSV"
    assert header.e_entry == 0
    assert header.e_phoff == 0 and header.e_phnum == 0
    assert section_names(elf) == ["", ".shstrtab"]
    assert header.e_shoff % 4 == 0


def test_name_table_lists_names_in_creation_order(images):
    elf = open_elf(images, "code_and_data.elf")
    assert elf.get_section_by_name(".shstrtab").data() == (
        b"\0.shstrtab\0.text\0.filename\0.odd\0.empty\0")


def test_code_segment_and_data_sections(images):
    elf = open_elf(images, "code_and_data.elf")
    header = elf.header
    assert header.e_type == "ET_EXEC"
    assert header.e_entry == 0x80000000
    assert header.e_phoff == 52
    assert section_names(elf) == ["", ".shstrtab", ".text", ".filename", ".odd", ".empty"]

    text = elf.get_section_by_name(".text")
    assert text["sh_type"] == "SHT_PROGBITS"
    assert text["sh_flags"] == 6
    assert text["sh_addralign"] == 64
    assert text["sh_addr"] == 0x80000000
    assert text.data() == bytes.fromhex("ffff0f41 050010f3 00000000")

    assert elf.num_segments() == 1
    segment = elf.get_segment(0)
    assert segment["p_type"] == "PT_LOAD"
    assert segment["p_flags"] == 5
    assert segment["p_align"] == 64
    assert segment["p_vaddr"] == segment["p_paddr"] == 0x80000000
    assert segment["p_offset"] % 64 == 0x80000000 % 64
    assert segment["p_filesz"] == segment["p_memsz"] == 12
    assert segment.section_in_segment(text)

    for name, content in [(".filename", b"prog.vesl"), (".odd", b"\1\2\3\4\5"), (".empty", b"")]:
        section = elf.get_section_by_name(name)
        assert section["sh_type"] == "SHT_PROGBITS"
        assert section["sh_flags"] == 0
        assert section["sh_addralign"] == 4
        assert section["sh_offset"] % 4 == 0
        assert section.data() == content


def test_file_layout_is_packed_in_order(images):
    elf = open_elf(images, "code_and_data.elf")
    offsets = [section["sh_offset"] for section in elf.iter_sections()][1:]
    text = elf.get_section_by_name(".text")
    # The code segment comes first, then the sections of no segment in index order.
    assert text["sh_offset"] == 128
    names = elf.get_section_by_name(".shstrtab")
    assert names["sh_offset"] == 128 + 12
    assert offsets[2:] == sorted(offsets[2:])
    last = elf.get_section_by_name(".empty")
    assert elf.header.e_shoff == (last["sh_offset"] + last["sh_size"] + 3) // 4 * 4


def test_empty_code_still_has_its_section_and_segment(images):
    elf = open_elf(images, "empty_code.elf")
    text = elf.get_section_by_name(".text")
    assert text is not None and text["sh_size"] == 0
    assert elf.num_segments() == 1
    segment = elf.get_segment(0)
    assert segment["p_vaddr"] == 0x1000
    assert segment["p_filesz"] == segment["p_memsz"] == 0
    assert elf.header.e_entry == 0x1000


def test_later_memory_offset_moves_only_the_entry(images):
    elf = open_elf(images, "offset_after_code.elf")
    assert elf.header.e_entry == 0x2000
    assert elf.get_segment(0)["p_vaddr"] == 0x100
    assert elf.get_section_by_name(".text")["sh_addr"] == 0x100


def test_stream_form_writes_the_same_kind_of_image(images):
    elf = open_elf(images, "stream.elf")
    assert elf.get_section_by_name(".text").data() == b"\7\0\0\0"
    assert elf.header.e_entry == 0


def segment_sections(elf):
    sections = list(elf.iter_sections())
    return [[s.name for s in sections if seg.section_in_segment(s) and s.name]
            for seg in elf.iter_segments()]


def test_mapped_waveforms(images):
    elf = open_elf(images, "waves_mapped.elf")
    assert segment_sections(elf) == [[".wf_w1"], [".wf_w2"], [".text"]]
    w1 = elf.get_section_by_name(".wf_w1")
    assert (w1["sh_type"], w1["sh_flags"], w1["sh_addralign"]) == ("SHT_PROGBITS", 2, 64)
    assert w1["sh_addr"] == 0x80000000 and w1["sh_size"] == 8
    first = elf.get_segment(0)
    assert (first["p_flags"], first["p_align"], first["p_vaddr"]) == (4, 64, 0x80000000)
    assert first["p_filesz"] == first["p_memsz"] == 8

    # A reserve-only waveform takes memory but no file bytes.
    w2 = elf.get_section_by_name(".wf_w2")
    assert w2["sh_type"] == "SHT_NOBITS"
    assert w2["sh_addr"] == 0x80000040 and w2["sh_size"] == 64 * 2 * 2
    reserved = elf.get_segment(1)
    assert reserved["p_filesz"] == 0 and reserved["p_memsz"] == 256
    assert reserved["p_vaddr"] == 0x80000040

    code = elf.get_segment(2)
    assert code["p_vaddr"] == elf.header.e_entry == 0x80000140
    for segment in elf.iter_segments():
        assert segment["p_offset"] % segment["p_align"] == segment["p_vaddr"] % segment["p_align"]


def test_absolute_waveforms_with_padding(images):
    elf = open_elf(images, "waves_absolute.elf")
    assert segment_sections(elf) == [[".dd_w1", ".wf_w1"], [".wf_w2"], [".text"]]
    padded = elf.get_segment(0)
    assert padded["p_vaddr"] == 0xD0000000
    assert padded["p_filesz"] == padded["p_memsz"] == 0x48
    padding = elf.get_section_by_name(".dd_w1")
    assert padding.data() == bytes(0x40)
    assert (padding["sh_flags"], padding["sh_addralign"]) == (2, 64)
    assert elf.get_section_by_name(".wf_w1")["sh_addr"] == 0xD0000040
    assert padded.data()[:0x40] == bytes(0x40)

    # Without padding there is no ".dd_" section; reserve-only is written as zeros.
    assert elf.get_section_by_name(".dd_w2") is None
    w2 = elf.get_section_by_name(".wf_w2")
    assert w2["sh_type"] == "SHT_PROGBITS"
    assert w2.data() == bytes(256)
    assert elf.get_segment(1)["p_vaddr"] == 0xD0000080


def test_assembler_output(images):
    elf = open_elf(images, "assembler.elf")
    assert elf.header.e_type == "ET_EXEC"
    assert elf.header.e_entry == 0x80
    assert section_names(elf) == ["", ".shstrtab", ".text", ".comment", ".filename", ".asm"]
    assert elf.get_segment(0)["p_vaddr"] == 0x80
    assert elf.get_section_by_name(".text").data() == bytes.fromhex("01001041 000010f4 00000000")
    assert elf.get_section_by_name(".comment").data() == b"QX AWG Assembler Version 24.04"
    assert elf.get_section_by_name(".filename").data() == b"assembler.elf.asm"
    assert elf.get_section_by_name(".asm").data() == b"loop: addi R1, R1, 1\nbrnz R1, loop\n"


# The program image's two waveform layouts, as the compile driver writes them.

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
    elf = open_elf(images, "layout_mapped.elf")
    assert segments_with_sections(elf)[:3] == [
        (0x80000080, 8, 8, [".wf_first"]),
        (0x80000000, 256, 0, [".wf_reserved"]),
        (0x800000C0, 8, 8, [".wf_unloaded"]),
    ]
    reserved = elf.get_section_by_name(".wf_reserved")
    assert reserved["sh_type"] == "SHT_NOBITS" and reserved["sh_size"] == 256
    assert not any(section.name.startswith(".dd_") for section in elf.iter_sections())


def test_absolute_layout_packs_loaded_waveforms_with_padding(images):
    elf = open_elf(images, "layout_absolute.elf")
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
