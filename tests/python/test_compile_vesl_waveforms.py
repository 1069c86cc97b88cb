"""Waveform files and folders given to compile_vesl: which files are loaded and
under which names, what the image records about them, and the warnings of
paths that cannot be used. Every file lives in a fresh temporary folder."""

import os
import struct

import pytest

import _vesl_compiler as vesl
from vesl_image import open_image, section_bytes


def write(folder, name, content):
    path = folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


@pytest.fixture
def waves(tmp_path):
    folder = tmp_path / "waves"
    write(folder, "a.csv", "0.5\n-0.5\n0.25\n1\n" * 8)
    write(folder, "b.wave", struct.pack("<4H", 0x7FFF, 0x8000, 0x0001, 0x4000) * 8)
    write(folder, "c.CSV", "1\n")
    write(folder, "d.bin16", b"\0\0")
    write(folder, "e.dat", "1\n")
    write(folder, "deeper/nested/pulse.a.txt", "0.1\n0.2\n")
    return folder


def uses_wave(name, **kwargs):
    """Compiles a program that looks the wave up by name; False when it is unknown."""
    code = f'wave w = "{name}";\nvar i = 0;\ni = i + 1;\n'
    try:
        vesl.compile_vesl(code, "KELMDI4", **kwargs)
        return True
    except RuntimeError as failure:
        assert f"no waveform with the name '{name}' found" in str(failure)
        return False


@pytest.mark.parametrize("name, registered", [
    ("a", True), ("b", True), ("pulse.a", True),
    ("c", False), ("d", False), ("e", False), ("nested", False),
])
def test_whole_folder_registers_by_extension_under_the_stem(waves, name, registered):
    assert uses_wave(name, wavepath=str(waves), waveforms=None) is registered


def test_named_files_only(waves):
    kwargs = dict(wavepath=str(waves), waveforms="b.wave;deeper/nested/pulse.a.txt")
    assert uses_wave("b", **kwargs)
    assert uses_wave("pulse.a", **kwargs)
    assert not uses_wave("a", **kwargs)
    assert not uses_wave("a", wavepath=str(waves))  # no "waveforms": nothing loaded


def test_arguments_section_lists_every_given_path(waves):
    image, _ = vesl.compile_vesl("var i = 0;\n", "KELMDI4", wavepath=str(waves) + "/",
                                 waveforms="a.csv;missing.csv;;")
    arguments = section_bytes(open_image(image), ".arguments").decode()
    folder = str(waves).replace("/", "\\/")
    assert arguments == (
        '{"destination":"output","waves":['
        f'"{folder}\\/a.csv","{folder}\\/missing.csv","{folder}\\/","{folder}\\/"'
        ']}\n')


def test_missing_path_warns_on_standard_error_and_in_the_report(waves, capfd):
    missing = str(waves / "missing.csv")
    warning = f"Warning: waveform '{missing}' does not exist\n"
    assert uses_wave("a", wavepath=str(waves), waveforms="missing.csv;a.csv")
    assert warning in capfd.readouterr().err
    _, report = vesl.compile_vesl("var i = 0;\n", "KELMDI4", wavepath=str(waves),
                                  waveforms="missing.csv;a.csv")
    assert report["messages"] == warning
    # A failed compilation reports it among its errors.
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl("var i = ;\n", "KELMDI4", wavepath=str(waves), waveforms="missing.csv")
    assert str(raised.value).startswith("Compilation failed: " + warning + "Compiler Error")


def test_binary_file_that_cannot_be_read_fails_the_compile(waves):
    fifo = waves / "stream.wave"
    os.mkfifo(fifo)
    with pytest.raises(RuntimeError) as raised:
        vesl.compile_vesl("var i = 0;\n", "KELMDI4", wavepath=str(waves), waveforms="stream.wave")
    assert str(raised.value) == f"Compilation failed: waveform '{fifo}' does not exist"


def test_fifo_inside_a_folder_is_not_collected(waves):
    os.mkfifo(waves / "stream.wave")
    assert uses_wave("a", wavepath=str(waves), waveforms=None)
    assert not uses_wave("stream", wavepath=str(waves), waveforms=None)


def test_folder_named_in_the_list_is_walked(waves):
    assert uses_wave("pulse.a", wavepath=str(waves), waveforms="deeper")


def test_missing_wave_folder_given_as_wavepath(tmp_path, capfd):
    folder = tmp_path / "nowhere"
    image, _ = vesl.compile_vesl("var i = 0;\n", "KELMDI4", wavepath=str(folder), waveforms=None)
    assert image
    assert f"Warning: waveform '{folder}' does not exist\n" in capfd.readouterr().err
    _, report = vesl.compile_vesl("var i = 0;\n", "KELMDI4", wavepath=str(folder),
                                  waveforms=None)
    assert report["messages"] == f"Warning: waveform '{folder}' does not exist\n"
