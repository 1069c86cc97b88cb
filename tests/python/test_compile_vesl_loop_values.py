"""Values that loops carry from one pass to the next, or out of a loop, in the
optimised program: the image's ".asm" text is run by a small sequencer model
(registers, user registers, branches) and the values the program stores to a
user register are checked."""

import re

import pytest

import _vesl_compiler as vesl
from vesl_image import open_image, section_bytes

DEVICES = ["KELMDI8", "RASKKA"]

# Only what these programs need: every other instruction leaves the
# registers alone.
ALU_IMMEDIATE = {"addi": lambda a, v: a + v, "addiu": lambda a, v: a + (v << 12),
                 "andi": lambda a, v: a & v, "ori": lambda a, v: a | v}
ALU_REGISTER = {"addr": lambda c, a: c + a, "subr": lambda c, a: c - a, "andr": lambda c, a: c & a,
                "orr": lambda c, a: c | a, "xnorr": lambda c, a: ~(c ^ a),
                "ssl": lambda c, a: c << 1, "ssr": lambda c, a: c >> 1}
BRANCHES = {"brz": lambda v: v == 0, "brnz": lambda v: v != 0,
            "brgz": lambda v: v != 0 and v < 0x80000000, "jmp": lambda v: True}


def parse_listing(text):
    """The ".asm" text as (mnemonic, operands) per instruction, and the
    position of every label."""
    program, labels = [], {}
    for line in text.splitlines():
        line = line.split("//")[0]
        label = re.match(r"^(\w+):(.*)$", line)
        if label:
            labels[label.group(1)] = len(program)
            line = label.group(2)
        parts = line.split(None, 1)
        if not parts:
            continue
        operands = [o.strip() for o in parts[1].split(",")] if len(parts) > 1 else []
        program.append((parts[0], operands))
    return program, labels


def run(text, user_registers, step_limit=100000):
    """Runs the listing; returns the stores as (address, value) in order."""
    program, labels = parse_listing(text)
    regs, memory, stores = {}, dict(user_registers), []

    def reg(name):
        return 0 if name == "R0" else regs[name]  # an unwritten register is a fault here

    def value(text):
        return int(text) & 0xFFFFFFFF

    pc = 0
    for _ in range(step_limit):
        if pc >= len(program):
            return stores
        op, args = program[pc]
        pc += 1
        if op == "end":
            return stores
        if op in ALU_IMMEDIATE:
            regs[args[0]] = ALU_IMMEDIATE[op](reg(args[1]), value(args[2])) & 0xFFFFFFFF
        elif op in ALU_REGISTER:
            regs[args[0]] = ALU_REGISTER[op](reg(args[0]), reg(args[1])) & 0xFFFFFFFF
        elif op == "ld":
            regs[args[0]] = memory.get(int(args[1]), 0)
        elif op == "st":
            memory[int(args[1])] = reg(args[0])
            stores.append((int(args[1]), reg(args[0])))
        elif op in BRANCHES:
            condition = 0 if op == "jmp" else reg(args[0])
            if BRANCHES[op](condition):
                pc = labels[args[-1]]
    raise AssertionError("the program runs on past the step limit")


def stored(device, code, address, user_registers):
    image, _ = vesl.compile_vesl(code, device)
    text = section_bytes(open_image(image), ".asm").decode()
    return [v for a, v in run(text, user_registers) if a == address]


# (program, user registers at the start, values stored to user register 8)
CARRIED = [
    # The write of the last pass is read by the next one, through the
    # backward branch only.
    ("var y = getUserReg(0);\nrepeat (2) {\n  setUserReg(8, y);\n  y = 7;\n}\n",
     {0: 100}, [100, 7]),
    ("var y = getUserReg(0);\nrepeat (3) {\n  setUserReg(8, y);\n  y++;\n}\n",
     {0: 100}, [100, 101, 102]),
    ("var y = getUserReg(0);\nrepeat (2) {\n  setUserReg(8, y);\n  y = y << 1;\n}\n",
     {0: 100}, [100, 200]),
    ("var y = getUserReg(0);\nvar i = 2;\nwhile (i > 0) {\n  setUserReg(8, y);\n  y = 7;\n"
     "  i = i - 1;\n}\n",
     {0: 100}, [100, 7]),
    # A copy folded into the load of the next pass's value.
    ("var y = getUserReg(0);\nvar z = 0;\nrepeat (2) {\n  setUserReg(8, y);\n  z = getUserReg(1);\n"
     "  y = z;\n}\n",
     {0: 100, 1: 5}, [100, 5]),
    # First assigned inside a loop whose condition is tested at its head:
    # the value leaves through the head, where the condition's temporaries
    # must not take its register.
    ("var v;\nvar i = 3;\nwhile (i > 0) {\n  v = getUserReg(0) + i;\n  i = i - 1;\n}\n"
     "setUserReg(8, v);\n",
     {0: 100}, [101]),
    # Assigned in one pass and read in the next on another path.
    ("var y;\nvar n = 0;\nrepeat (2) {\n  if (n == 0) {\n    y = getUserReg(0);\n  } else {\n"
     "    setUserReg(8, y);\n  }\n  n = n + 1;\n"
     "  setUserReg(9, getUserReg(2) + getUserReg(3));\n}\n",
     {0: 100, 2: 1, 3: 2}, [100]),
]


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("code, user_registers, expected", CARRIED,
                         ids=["repeat-assign", "repeat-increment", "repeat-shift", "while-assign",
                              "repeat-copy", "while-first-assigned-inside", "read-next-pass"])
def test_loop_carried_values_are_stored(device, code, user_registers, expected):
    assert stored(device, code, 8, user_registers) == expected
