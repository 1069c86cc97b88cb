import re
import subprocess
import sys

import _vesl_compiler as vesl


def test_module_attributes():
    assert vesl.__doc__ == "Korvane Tessel Vesl Compiler."
    assert vesl.__version__ == "24.04.60606"
    assert re.fullmatch(r"[0-9a-f]{40}", vesl.__commit_hash__)


def test_module_imports_under_path_python3():
    # Both the system interpreter and the one first on PATH are 3.11.
    result = subprocess.run(
        ["python3", "-c", "import _vesl_compiler as m; print(m.__version__)"],
        capture_output=True, text=True, check=False)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "24.04.60606"


def test_per_thread_data_fits_the_loaders_room_for_modules():
    # The module reads its per-thread data at a fixed offset, so the loader
    # must place it in the static TLS block, whose room for modules loaded at
    # run time is 512 bytes by default, shared with other modules: beyond it
    # the import fails.
    from elftools.elf.elffile import ELFFile
    with open(vesl.__file__, "rb") as module:
        segments = [s for s in ELFFile(module).iter_segments() if s["p_type"] == "PT_TLS"]
        assert sum(s["p_memsz"] for s in segments) <= 256
