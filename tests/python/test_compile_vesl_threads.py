"""Compiles from several Python threads at once: each gives the same image as a
serial compile of the same program, byte for byte."""

import threading

from vesl_image import TARGETS, compile_for

PROGRAMS = [
    "var i = 0;\nwhile (i < 5) {\n  i = i + 1;\n}\n",
    "cvar j;\nvar sum = 0;\nfor (j = 0; j < 8; j++) {\n  sum = sum + j;\n}\n",
    "var a = 3;\nswitch (a) {\n  case 1: a = 2;\n  case 3: a = 4;\n  default: a = 0;\n}\n",
    "void f(var x) { var y = x * 2; }\nvar k = 7;\nf(k);\nf(k + 1);\n",
    "wave w = zeros(64);\nwave g = gauss(128, 64, 16);\nvar n = 0;\nn = n + 1;\n",
    "const r = DEVICE_SAMPLE_RATE;\nvar i = 0;\ni = i + 1;\n",
    # The random waveform functions draw from a per-thread engine, reseeded by each compile.
    "wave r = randomUniform(256);\nwave q = randomGauss(128, 1.0, 0.0, 0.2);\nvar i = 0;\ni = i + 1;\n",
]

# Waves long enough to be made in parallel slices, played on every
# target that plays waves.
LONG_WAVES = ("wave p = gauss(140000, 70000, 9000) * sine(140000, 0.5, 0, 9)"
              " + drag(140000, 0.3, 70000, 9000);\nplayWave(1, p);\n")

JOBS = [(program, name) for program in PROGRAMS for name in sorted(TARGETS)] + \
    [(LONG_WAVES, name) for name in sorted(TARGETS) if name != "KELMTE"]


def compile_job(job):
    program, name = job
    return compile_for(name, program)


def test_eight_threads_give_the_images_of_a_serial_compile():
    serial = [compile_job(job) for job in JOBS]
    results = [[None] * len(JOBS) for _ in range(8)]
    failures = []
    start = threading.Barrier(8)

    def worker(slot):
        start.wait()
        try:
            # Each thread walks the jobs from a different place, so that
            # different programs and targets overlap.
            for step in range(len(JOBS)):
                index = (step + slot * 5) % len(JOBS)
                results[slot][index] = compile_job(JOBS[index])
        except Exception as failure:  # reported below, with the thread's slot
            failures.append((slot, failure))

    threads = [threading.Thread(target=worker, args=(slot,)) for slot in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []
    for slot in range(8):
        for index, (image, report) in enumerate(results[slot]):
            assert image == serial[index][0], (slot, JOBS[index])
            assert report == serial[index][1], (slot, JOBS[index])


def test_a_forked_child_and_a_new_thread_compile_after_the_parent_has():
    """A compile leaves per-thread state behind (its stack); a child forked
    afterwards and a thread started afterwards compile as the parent does,
    deep nesting included."""
    import os

    deep = "var x = 1;\n" + "x = 2; {" * 300 + "x = 3;" + "}" * 300 + "\n"
    programs = [PROGRAMS[0], deep]
    expected = [compile_for("KELMDI", program) for program in programs]
    pid = os.fork()
    if pid == 0:
        same = all(compile_for("KELMDI", p) == e for p, e in zip(programs, expected))
        os._exit(0 if same else 1)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    seen = []
    thread = threading.Thread(target=lambda: seen.extend(compile_for("KELMDI", p) for p in programs))
    thread.start()
    thread.join()
    assert seen == expected


def test_long_programs_compile_alike_on_the_main_thread_and_in_threads():
    """A long program makes the compiler prepare the heap of the thread it
    runs on (grown ahead, huge pages advised); that must never show in the
    output: the main thread, fresh threads and a short program compiled
    between long ones give what a plain compile gives."""
    rounds = "".join(f"var v{i} = {i} * 3;\nif (v{i} > 7) {{\n  v{i} = v{i} - 1;\n}}\n"
                     for i in range(4000))
    long_program = "var total = 0;\n" + rounds + "total = total + 1;\n"
    first = compile_for("KELMDI", long_program)
    short = compile_for("KELMDI", PROGRAMS[0])
    assert compile_for("KELMDI", long_program) == first
    results = [None] * 4

    def worker(slot):
        results[slot] = (compile_for("KELMDI", long_program), compile_for("KELMDI", PROGRAMS[0]))

    threads = [threading.Thread(target=worker, args=(slot,)) for slot in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [(first, short)] * 4
