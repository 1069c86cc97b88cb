"""Reading program images back for the tests: sections, segments and the
metadata the compile entry writes."""

import io
import struct

from elftools.elf.elffile import ELFFile

# The metadata sections after ".text", in the order the image holds them.
METADATA_ORDER = [".filename", ".c", ".asm", ".linenr", ".nodes", ".nodes_json", ".channels",
                  ".required_sample_rate", ".waveforms", ".arguments", ".version_json",
                  ".version_bin"]

# Per target: a model name, the keyword settings it needs, its memory offset,
# largest image, image target name and tag, bitstream version and node-list form.
TARGETS = {
    "RASKKA": dict(devtype="RASKKA", kwargs={}, memory=0xD0000000, maxelf=0x10000000,
                   target="tarvik", tag=b"tarv", bitstream=38322, nodes=".nodes", mapped=False),
    "VANTOR": dict(devtype="VANTOR8", kwargs={"samplerate": 2.4e9}, memory=0x80000000,
                   maxelf=0x10000000, target="monder", tag=b"mond", bitstream=69848,
                   nodes=".nodes_json", mapped=True),
    "RASKTE": dict(devtype="RASKTE", kwargs={}, memory=0xD0000000, maxelf=0x10000000,
                   target="tarvik", tag=b"tarv", bitstream=38322, nodes=".nodes", mapped=False),
    "KELMTE": dict(devtype="KELMTE4", kwargs={}, memory=0, maxelf=0x80000000,
                   target="ostrel", tag=b"osrl", bitstream=69878, nodes=".nodes_json",
                   mapped=True),
    "KELMDI": dict(devtype="KELMDI4", kwargs={}, memory=0, maxelf=0x80000000,
                   target="ostrel", tag=b"osrl", bitstream=69800, nodes=".nodes_json",
                   mapped=True),
    "KELMFO": dict(devtype="KELMFO", kwargs={"sequencer": "sg"}, memory=0,
                   maxelf=0x80000000, target="ostrel", tag=b"osrl", bitstream=69878,
                   nodes=".nodes_json", mapped=True),
}

# The product version packed as year << 24 | month << 16 | build.
PACKED_VERSION = (24 << 24) | (4 << 16) | 60606


def compile_for(name, code, **extra):
    """Compiles `code` for the target named `name` with the settings it needs."""
    import _vesl_compiler as vesl  # only here: reading images needs no compiler

    target = TARGETS[name]
    return vesl.compile_vesl(code, target["devtype"], **target["kwargs"], **extra)


def open_image(image):
    return ELFFile(io.BytesIO(image))


def section_names(elf):
    return [section.name for section in elf.iter_sections()]


def section_bytes(elf, name):
    section = elf.get_section_by_name(name)
    assert section is not None, name
    return section.data()


def load_segments(elf):
    return [segment for segment in elf.iter_segments() if segment["p_type"] == "PT_LOAD"]


def segment_of(elf, section_name):
    section = elf.get_section_by_name(section_name)
    for segment in load_segments(elf):
        if segment.section_in_segment(section):
            return segment
    raise AssertionError(f"{section_name} is in no loadable segment")


def line_map(elf):
    data = section_bytes(elf, ".linenr")
    assert len(data) % 16 == 0
    return [struct.unpack_from("<4i", data, offset) for offset in range(0, len(data), 16)]


def text_words(elf):
    data = section_bytes(elf, ".text")
    return list(struct.unpack(f"<{len(data) // 4}I", data))
