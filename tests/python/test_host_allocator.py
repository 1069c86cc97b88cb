"""A compilation leaves the host process's memory management as it found it:
the C allocator's options, the advice on the interpreter's main heap and the
program break are the application's, shared with everything else in it
(numpy, the interpreter itself)."""

import json
import os
import subprocess
import sys

import pytest

# Run in a fresh interpreter, so that nothing an earlier test compiled in this
# one has moved the heap. A program of about 90 KB of source: long enough for
# every path a long compilation takes.
CHILD = r"""
import ctypes, gc, json, os, re, sys, threading, time
import _vesl_compiler as vesl

libc = ctypes.CDLL(None)
libc.sbrk.restype = ctypes.c_void_p
libc.sbrk.argtypes = [ctypes.c_long]
recorder = getattr(libc, "mallopt_recorder_calls", None)

def heap_flags():
    with open("/proc/self/smaps") as smaps:
        # The advice splits the heap's mapping: every part is named [heap].
        found = re.findall(r"\[heap\]\n(?:.*\n)*?VmFlags: (.*)\n", smaps.read())
    return " ".join(found).split()

def rss_kib():
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmRSS:"))

def wait_until_ended(thread_ids, seconds=5.0):
    # join() returns once the interpreter is done with a thread, before the
    # thread's own end has run: the destructors of its thread-local data,
    # which hand the library's kept blocks back, run after that. The kernel
    # drops the thread from /proc only once it has really exited, so until
    # then its blocks may still be mapped and resident.
    deadline = time.monotonic() + seconds
    while True:
        left = [tid for tid in thread_ids if os.path.exists(f"/proc/self/task/{tid}")]
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.002)

rounds = "".join(
    f"var v{i} = v{i - 1} * 3 + {i};\ncvar c{i} = {i} * 2 + 1;\n"
    f"if (v{i} > c{i}) {{\n  v{i} = v{i} - 1;\n}} else {{\n  v{i} = v{i} + 2;\n}}\n"
    for i in range(1, 1200))
code = "var v0 = 1;\n" + rounds
assert len(code) > 80_000
calls = recorder() if recorder else None
vesl.compile_vesl("var x = 1;", "KELMDI4")  # the module's own start-up is not measured
gc.collect()
before = {"calls": calls, "brk": libc.sbrk(0), "rss": rss_kib()}
if sys.argv[1] == "threads":
    workers = [threading.Thread(target=vesl.compile_vesl, args=(code, "KELMDI4")) for _ in range(4)]
    for worker in workers: worker.start()
    for worker in workers: worker.join()
    threads_left = wait_until_ended([worker.native_id for worker in workers])
else:
    vesl.compile_vesl(code, "KELMDI4")
    threads_left = []
gc.collect()
print(json.dumps({"calls": [before["calls"], recorder() if recorder else None],
                  "threads_left": threads_left,
                  "brk_growth": libc.sbrk(0) - before["brk"],
                  "rss_growth_kib": rss_kib() - before["rss"],
                  "heap_flags": heap_flags(),
                  "advised_anywhere": "hg" in open("/proc/self/smaps").read().split()}))
"""

RECORDER = os.environ.get("VESL_MALLOPT_RECORDER")


def run_child(where):
    env = dict(os.environ)
    if RECORDER:
        env["LD_PRELOAD"] = RECORDER
    result = subprocess.run([sys.executable, "-c", CHILD, where], env=env,
                            capture_output=True, text=True, timeout=300, check=True)
    return json.loads(result.stdout)


@pytest.mark.parametrize("where", ["main thread", "threads"])
def test_a_long_compilation_leaves_the_hosts_allocator_and_heap_as_they_were(where):
    after = run_child(where)
    if RECORDER:
        calls_before, calls_after = after["calls"]
        assert calls_after == calls_before, "the compilation changed the allocator's options"
    # Huge-page advice on the main heap would stay with it for good, and apply
    # to everything the interpreter allocates there afterwards.
    assert "hg" not in after["heap_flags"]
    # The compilation's own memory goes back or stays with the library: the
    # main heap keeps no growth made ahead of it, nor megabytes freed at its top.
    assert after["brk_growth"] < 4 << 20, after
    if where == "threads":
        # What the library maps for a thread goes with the thread; what stays
        # advised for huge pages would be the heaps of the C allocator.
        assert not after["advised_anywhere"], after
        # Nor do the threads' heaps keep tens of megabytes the compilations let go of.
        assert after["rss_growth_kib"] < 16 << 10, after


# Programs of the benchmark's shape up to the largest that fits the
# instrument: their lists, indexes and image are up to megabytes, which the C
# allocator with the host's settings hands back to the system after a call.
REPEATED_CHILD = r"""
import json, resource, sys
import _vesl_compiler as vesl

rounds = "".join(
    f"var v{i} = v{i - 1} * 3 + {i};\ncvar c{i} = {i} * 2 + 1;\n"
    f"if (v{i} > c{i}) {{\n  v{i} = v{i} - 1;\n}} else {{\n  v{i} = v{i} + 2;\n}}\n"
    f"v{i} = f(v{i});\nv{i} += c{i};\n"
    for i in range(1, int(sys.argv[1]) + 1))
code = "var f(var p) {\n  return p + 1;\n}\nvar v0 = 1;\n" + rounds
def compile_once():
    try:
        vesl.compile_vesl(code, "KELMDI4")
    except RuntimeError as failure:  # too long for the instrument: ends at the size check
        assert "program is too large to fit into memory" in str(failure), str(failure)[:300]
for _ in range(3):
    compile_once()
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
calls = 5
for _ in range(calls):
    compile_once()
print(json.dumps((resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults) / calls))
"""


# Five statements a round: about 1,000, 3,600 and 10,230 statements (the
# largest that fits), and 20,000 (too long for the instrument, compiled up to
# the size check). The small blocks count too: from the C allocator, whose
# heap's free top goes back to the system by the host's settings, they
# faulted in 50 to 70 pages a call at 1,000 statements and 1,500 at 16,000.
@pytest.mark.parametrize("rounds", [200, 720, 2046, 4000])
def test_a_repeated_compilation_finds_its_buffers_resident(rounds):
    # The buffers the compilation maps itself stay with the thread between
    # calls, their room included: a repeated call faults in almost nothing
    # anew (800 to 1,800 pages a call when they came from the C allocator or
    # handed their unused room back).
    result = subprocess.run([sys.executable, "-c", REPEATED_CHILD, str(rounds)], capture_output=True,
                            text=True, timeout=300, check=True)
    faults_per_call = json.loads(result.stdout)
    assert faults_per_call < 64, faults_per_call


# Waveform-heavy programs: all waves are declared first, then each is played,
# so that every sample buffer lives to the end of the call. Pulses of 65,536
# samples (built from three waves each, two of them let go of again) and
# sines of 1,048,576 samples (8 MiB each, more than a running compilation
# keeps of what it lets go of).
WAVES_CHILD = r"""
import json, resource, sys
import _vesl_compiler as vesl

shape, count = sys.argv[1], int(sys.argv[2])
lines = []
for k in range(count):
    if shape == "pulses":
        n = 65536
        lines.append(f"wave w{k} = gauss({n}, 0.6, {n // 2 + k}, {n // 8 + k}) * sine({n}, 1.0, 0, {3 + k})"
                     f" + drag({n}, 0.3, {n // 2}, {n // 10 + k});")
    else:
        lines.append(f"wave w{k} = sine(1048576, 1.0, 0, {3 + k});")
lines += [f"playWave(1, w{k});" for k in range(count)]
code = "\n".join(lines) + "\n"
for _ in range(3):
    vesl.compile_vesl(code, "VANTOR8", samplerate=2.4e9)
faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
calls = 4
for _ in range(calls):
    vesl.compile_vesl(code, "VANTOR8", samplerate=2.4e9)
print(json.dumps((resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults) / calls))
"""


# With sample buffers from the C allocator, whose thresholds the host leaves
# as they are, these faulted in every sample page anew on each call: 2,660
# pages a call for the 16 pulses, 10,470 for the four sines.
@pytest.mark.parametrize("shape,count", [("pulses", 16), ("sines", 4)])
def test_a_repeated_waveform_compilation_finds_its_samples_resident(shape, count):
    result = subprocess.run([sys.executable, "-c", WAVES_CHILD, shape, str(count)],
                            capture_output=True, text=True, timeout=300, check=True)
    faults_per_call = json.loads(result.stdout)
    assert faults_per_call < 64, faults_per_call
