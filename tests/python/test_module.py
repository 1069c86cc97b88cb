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
