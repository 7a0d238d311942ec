#!/usr/bin/env python3
"""Benchmarks of enccheck against the floor of open + read 4 KiB + close.

Makes its folders in a temporary directory, runs each program several times
and keeps the fastest run, then prints the ratios that the targets name:
  per-file cost on 20,000 existing files            (target: at most 1.3)
  2,000 names each followed by a 1,000-byte junk line (target: at most 3)
  one 1 GiB file that is not a compound file vs 5 KiB  (target: about 1)

and then the scale figures, with /usr/bin/time -v (Debian package time):
  a list of 1,000,000 lines of names, blanks and junk: time and peak memory
  peak memory with 0, 100,000 and 1,000,000 encrypted names kept
  a 1 GiB compound file searched to its end: time and peak memory

Usage: python3 bench/run.py [BUILD_DIR]   (default: build)
"""
import os
import random
import subprocess
import sys
import tempfile

RUNS = 21
MARKER = "".join(c + "\0" for c in "Encrypt")[:-1].encode("latin-1")
SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")


def run_once(argv, cwd):
    """The processor time, user and system, of one run of argv in cwd: less
    swayed by the rest of the machine than wall time."""
    with open(os.devnull, "wb") as null:
        proc = subprocess.Popen(argv, cwd=cwd, stdout=null)
        _, _, usage = os.wait4(proc.pid, 0)
    return usage.ru_utime + usage.ru_stime


def best_times(a, b, cwd_a, cwd_b, runs=RUNS):
    """The fastest times of `runs` runs each of argv a in cwd_a and argv b
    in cwd_b, taken in turns so that a change in the machine's load falls on
    both; output is discarded."""
    run_once(a, cwd_a)  # warms the page cache
    run_once(b, cwd_b)
    best_a = best_b = float("inf")
    for _ in range(runs):
        best_a = min(best_a, run_once(a, cwd_a))
        best_b = min(best_b, run_once(b, cwd_b))
    return best_a, best_b


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def many_files(root, count=20000):
    """A folder of `count` workbooks of about 5 KiB: ZIP-like ones and, one in
    ten, compound files with the marker in the head."""
    rng = random.Random(1)
    names = []
    for k in range(count):
        name = "book %05d.xlsx" % k
        body = bytearray(rng.randbytes(5000))
        if k % 10 == 0:
            body[0:8] = SIGNATURE
            body[0x700:0x700 + len(MARKER)] = MARKER
        else:
            body[0:4] = b"PK\x03\x04"
        write(os.path.join(root, name), body)
        names.append(name)
    write(os.path.join(root, "tmp-list.txt"), "".join(n + "\r\n" for n in names).encode())


def junk_lines(root, count=2000):
    """`count` existing names, each followed by a printable 1,000-byte line."""
    lines = []
    for k in range(count):
        name = "j%04d.xlsx" % k
        write(os.path.join(root, name), b"PK\x03\x04" + bytes(5000))
        lines.append(name)
        lines.append("J" * 1000)
    write(os.path.join(root, "tmp-list.txt"), "".join(l + "\n" for l in lines).encode())


def one_file(root, size):
    """A single listed ZIP-like file of `size` bytes, sparse past its head."""
    path = os.path.join(root, "big.xlsx")
    with open(path, "wb") as f:
        f.write(b"PK\x03\x04" + bytes(5000 - 4))
        f.truncate(size)
    write(os.path.join(root, "tmp-list.txt"), b"big.xlsx\n")


def million_lines(root):
    """A list of 1,000,000 lines: 3 in 8 real or missing names, the rest
    blanks and junk that clean to nothing."""
    for k in range(100):
        write(os.path.join(root, "r%d.xlsx" % k), b"PK\x03\x04 regular")
        write(os.path.join(root, "e%d.xlsx" % k), encrypted_body())
    kinds = ["r%d.xlsx\r\n", "e%d.xlsx\r\n", "\r\n", "   \t junk\n",
             "\ufeff\n", "\0zero\n", "missing %d.xlsx\n", "\x01\x02\n"]
    lines = []
    for k in range(1000000):
        kind = kinds[k % 8]
        lines.append(kind % (k // 8 % 100) if "%d" in kind else kind)
    write(os.path.join(root, "tmp-list.txt"), "".join(lines).encode())


def encrypted_body():
    body = bytearray(SIGNATURE + b"\x01" * 200)
    body[0x20:0x20 + len(MARKER)] = MARKER
    return bytes(body)


def kept_names(root, count):
    """`count` lines naming one encrypted file with a 200-byte name, and as
    many naming a regular one when `count` is 0."""
    name = "n" * 196 + ".xlsx"
    write(os.path.join(root, name), encrypted_body())
    write(os.path.join(root, "regular.xlsx"), b"PK\x03\x04")
    lines = (name + "\n") * count if count else "regular.xlsx\n" * 1000000
    write(os.path.join(root, "tmp-list.txt"), lines.encode())


def time_v(argv, cwd):
    """Wall seconds and peak resident kilobytes of one run, by /usr/bin/time -v."""
    out = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         text=True, check=False).stderr
    fields = dict(line.strip().rsplit(": ", 1) for line in out.splitlines()
                  if ": " in line)
    wall = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
    seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
    return seconds, int(fields["Maximum resident set size (kbytes)"])


def scale(prog, tmp):
    d = os.path.join(tmp, "million")
    os.mkdir(d)
    million_lines(d)
    time_v(prog, d)
    seconds, kb = time_v(prog, d)
    print("%-55s %8.2f s, peak %6d KiB" % ("1,000,000-line list", seconds, kb))
    peaks = {}
    for count in (0, 100000, 1000000):
        d = os.path.join(tmp, "kept%d" % count)
        os.mkdir(d)
        kept_names(d, count)
        seconds, peaks[count] = time_v(prog, d)
        print("%-55s %8.2f s, peak %6d KiB" % ("%d encrypted names of 201 bytes kept" % count,
                                               seconds, peaks[count]))
    per_name = (peaks[1000000] - peaks[0]) * 1024 / 1000000
    print("%-55s %8.0f bytes" % ("peak memory per kept name of 201 bytes", per_name))

    d = os.path.join(tmp, "compound")
    os.mkdir(d)
    path = os.path.join(d, "big.xlsx")
    with open(path, "wb") as f:
        f.write(SIGNATURE)
        f.truncate(1 << 30)
        f.seek((1 << 30) - 100)
        f.write(MARKER)
    write(os.path.join(d, "tmp-list.txt"), b"big.xlsx\n")
    seconds, kb = time_v(prog, d)
    print("%-55s %8.2f s, peak %6d KiB" % ("1 GiB compound file, marker at its end", seconds, kb))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    prog = [os.path.join(build, "enccheck")]
    floor = [os.path.join(build, "bench", "enccheck_floor")]
    with tempfile.TemporaryDirectory(prefix="enccheck-bench-") as tmp:
        results = []

        d = os.path.join(tmp, "many")
        os.mkdir(d)
        many_files(d)
        t_prog, t_floor = best_times(prog, floor, d, d)
        results.append(("20,000 files, enccheck / floor", t_prog, t_floor, 1.3))

        d = os.path.join(tmp, "junk")
        os.mkdir(d)
        junk_lines(d)
        t_prog, t_floor = best_times(prog, floor, d, d)
        results.append(("2,000 names + 1,000-byte junk lines, enccheck / floor",
                        t_prog, t_floor, 3.0))

        small, big = os.path.join(tmp, "small"), os.path.join(tmp, "big")
        os.mkdir(small)
        os.mkdir(big)
        one_file(small, 5 * 1024)
        one_file(big, 1 << 30)
        t_big, t_small = best_times(prog, prog, big, small, 21)
        results.append(("1 GiB file / 5 KiB file", t_big, t_small, 1.3))

        failed = False
        for what, a, b, target in results:
            ratio = a / b
            ok = ratio <= target
            failed |= not ok
            print("%-55s %8.2f ms / %8.2f ms = %5.2f  (target <= %.1f) %s"
                  % (what, a * 1e3, b * 1e3, ratio, target, "ok" if ok else "MISSED"))
        scale(prog, tmp)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
