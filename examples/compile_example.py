"""Imports the compiler module and shows what it is."""

import _vesl_compiler as vesl

print(vesl.__doc__)
print("version", vesl.__version__)
print("commit", vesl.__commit_hash__)
