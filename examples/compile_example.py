"""Compiles a Vesl program for a chosen instrument and prints the report and a
summary of the program image.

    python3 examples/compile_example.py [PROGRAM] [--device MODEL] [--options TEXT]
        [--samplerate HZ] [--sequencer qa|sg|auto] [--wavepath FOLDER]
        [--waveforms NAMES|--all-waveforms]
"""

import argparse
import io
import pathlib
import sys

import _vesl_compiler as vesl

try:
    from elftools.elf.elffile import ELFFile
except ImportError:  # the summary needs pyelftools; the compile itself does not
    ELFFile = None

HERE = pathlib.Path(__file__).resolve().parent


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="?", default=str(HERE / "counter_loop.vesl"))
    parser.add_argument("--device", default="KELMDI4", help="instrument model, e.g. VANTOR8")
    parser.add_argument("--options", default="", help="installed options, newline-separated")
    parser.add_argument("--index", type=int, default=0, help="index of the sequencer core")
    parser.add_argument("--samplerate", type=float, help="sample rate in Hz (VANTOR only)")
    parser.add_argument("--sequencer", help="qa, sg or auto (KELMFO needs qa or sg)")
    parser.add_argument("--wavepath", default=str(HERE / "waves"), help="folder of waveform files")
    parser.add_argument("--waveforms", help="waveform files of the folder, ';'-separated")
    parser.add_argument("--all-waveforms", action="store_true", help="load the whole folder")
    return parser.parse_args()


def keyword_settings(args):
    settings = {"filename": pathlib.Path(args.program).stem + ".elf", "wavepath": args.wavepath}
    if args.samplerate is not None:
        settings["samplerate"] = args.samplerate
    if args.sequencer is not None:
        settings["sequencer"] = args.sequencer
    if args.all_waveforms:
        settings["waveforms"] = None
    elif args.waveforms is not None:
        settings["waveforms"] = args.waveforms
    return settings


def print_summary(image):
    print(f"image: {len(image)} bytes")
    if ELFFile is None:
        return
    elf = ELFFile(io.BytesIO(image))
    print(f"entry: 0x{elf.header.e_entry:08x}")
    print(f"{'section':<24} {'bytes':>10} {'address':>12}")
    for section in elf.iter_sections():
        if section.name:
            address = f"0x{section['sh_addr']:08x}" if section["sh_addr"] else ""
            print(f"{section.name:<24} {section['sh_size']:>10} {address:>12}")
    for segment in elf.iter_segments():
        if segment["p_type"] == "PT_LOAD":
            print(f"segment at 0x{segment['p_vaddr']:08x}: {segment['p_memsz']} bytes in memory")


def main():
    args = parse_arguments()
    code = pathlib.Path(args.program).read_text()
    print(f"compiling {args.program} for {args.device} (compiler {vesl.__version__})")
    try:
        image, report = vesl.compile_vesl(code, args.device, args.options, args.index,
                                          **keyword_settings(args))
    except RuntimeError as failure:
        print(failure, file=sys.stderr)
        return 1
    print("report:", report["messages"] or "(no messages)")
    print(f"largest image the instrument accepts: {report['maxelfsize']} bytes")
    print_summary(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
