#!/usr/bin/env python3
"""Benchmarks of enccheck against floors that do the least the job needs.

The floor (bench/floor.cpp) opens, reads 4 KiB of and closes each file, one
at a time: the files that tmp-list.txt names (classic run) or, with --walk,
each file of a folder tree walked recursively (scanner). All folders are made
in a temporary directory. Rows, each printed with its target and ok or MISS:

Local, page cache warm, fastest of --runs runs each, taken in turns:
  20,000 files, classic run, default jobs: processor time  (at most 1.3x)
  20,000 files, classic run, default jobs: wall time       (at most 1.0x)
  20,000 files, classic run, ENCCHECK_JOBS=1: processor    (at most 1.3x)
  2,000 names + 1,000-byte junk lines: processor time      (at most 3x)
  one 1 GiB file that is not a compound file vs 5 KiB     (at most 1.3x)
  the regular real documents (--docs) copied to 2,000 files, scanner vs
  walk floor: processor time                               (at most 1.5x)
  for each kind of encryption, the encrypted real documents of that kind
  and the files the tests' verifier writer builds (tests/crypto_test),
  copied to 300 files: checks per second and processor time per check
  against the walk floor's                                 (at most 3x; for
  ooxml-standard and ooxml-agile, whose key takes 50,000 SHA-1 or 100,000
  SHA-512 rounds here, at most 25 ms and 100 ms a check)
  the cheap kinds (also alone, --only cheap): the regular real documents
  of each of odt, ods, odp, xls, doc, ppt, xlsx and docx, and the
  encrypted files of each kind above but ooxml-standard and ooxml-agile,
  copied to --docs-copies files each, at -j 1 against the walk floor:
  processor time, the default jobs' ratio shown beside   (at most 2x)
  the regular real PDFs (--pdfs) copied to 2,000 files, the same
                                                           (at most 2x)
  its encrypted PDFs by revision, as 500 files each: revisions 2 to 4
  against the walk floor on the same files plus libgcrypt's bare loop of
  the same checks' MD5 hashes and RC4 keys (bench/pdf_try.cpp)
                                                           (at most 1.5x);
  revision 5 and revision 6 apart, processor time a file, no target
  trees of 8,100 documents (the regular real ones) with 100 agile packages
  (the real ones) spread through them, and of 2,400 with a fifth agile, at
  the default jobs, on every core and pinned to two with taskset, fastest
  of --agile-runs runs, -j 1 and the walk floor beside: wall time against
  the -j 1 processor time over the cores             (at most 1.25x) and
  processor time against -j 1's                      (at most 1.15x)

  one try of a password bank on an agile package of 100,000 SHA-512
  rounds vs libgcrypt's bare loop of those rounds (bench/bank_try.cpp),
  fastest of 9 each, in turns                              (at most 1.15x)
  the bank's tries on that package, on a WinZip AES-256 entry and on an
  OpenDocument entry of 100,000 rounds, a batch of words at a time in the
  vector unit, vs libgcrypt's bare loop (its PBKDF2 of a WinZip word's 66
  bytes; of an OpenDocument key), in tries per core-second, one thread
  (bench/bank_try.cpp --batched)      (at least 3x, 10x and 3x with
  AVX-512, 1.2x, 4x and 1.2x with AVX2, 0.87x without either)
  one try of a password bank on tests/data/bank/7z-aes.7z (2^19 SHA-256
  rounds) vs libgcrypt hashing those rounds' bytes in one call
  (bench/sevenz_try.cpp), fastest of 9 each, in turns      (at most 1.15x)
  a bank of 100 passwords over --bank-files agile workbooks
  (tests/data/docs/agile-oct.xlsx, 100,000 SHA-512 rounds, each copy's key
  encryptor's salt changed, so that no key derived for one serves another
  and none opens), default jobs, one run: processor time against
  files x 100 bare loops                                   (at most 1.15x) and
  wall time against that over the cores                    (at most 1.25x);
  then the same bank over as many plain copies, the last password opening
  them: processor time against 100 + files bare loops (the cache of
  derivations keeps one file's 100 keys; the default password
  is tried on each)                                         (at most 1.5x)

Share, through bench/latencyfs mounted at --delay-us (1 ms) per request,
fastest of --share-runs runs each; the ratio is floor wall / enccheck wall:
  3,000 workbooks, classic run, default jobs               (at least 25x; bar 15x)
  the same pinned to two cores with taskset                (at least 10x)
  3,040 documents in 32 folders, scanner vs walk floor     (at least 10x)
  the same: processor time at the default jobs against -j 1's
                                                           (at most 1.15x)
  2,400 documents with a fifth agile, on every core and pinned to two:
  wall time against the -j 1 processor time over the cores (no target)
  and processor time against -j 1's                        (at most 1.15x)

Re-sweep, on shares of the same kind (alone with --only resweep), one as
latencyfs is, one keeping attributes 1 s (-o attr_ms=1000, as Linux's SMB
client does by default), fastest of --share-runs runs each, --json in both,
the walk alone (find -type f) shown beside:
  the 3,040 documents in 32 folders unchanged, --since the report of a
  full sweep, vs the full sweep: full wall / re-sweep wall (at least 3x;
  here 2.0x to 2.8x: a stat is a lookup (and a getattr where attributes
  are not kept), a check about five or six requests, and the run's fixed
  costs weigh on 3,040 files)
  the same with 3,040 documents in one folder              (at least 3x)
  the same with 15,200 documents in the 32 folders         (at least 3x;
  here 2.3x, and 3.2x where attributes are kept)
  a full sweep of the 32 folders with metadata (--json: size, mtime,
  owner) vs the default lines: json wall / lines wall      (at most 1.15x;
  here 1.00x: the check's one fstat gives both)

Walk rows: the scanner's wall time (default jobs) beside fd's walk
(`fdfind -u -t f .`, Debian package fd-find, its default threads), find's
(`find . -type f`) and the bare parallel reader's (the floor with
--parallel 64: a walk on 64 threads that reads the head of each document,
in no order), all run in the tree in the same run, each but find after a
warm-up run; fastest of --share-runs runs each on the share (find: one
run), of --runs runs on the local disk:
  1,493 folders, 3,600 documents on the share       (at most 1.5x fd's, and
                                                     at least 15x quicker
                                                     than find)
  the same pinned to two cores with taskset          (no target)
  a chain 50 folders deep, a folder beside each level, 300 documents on
  the share                                          (no target)
  one folder of 50,000 entries, 5,000 documents, on the share (no target)
  local, page cache warm: 50,000 files, 10,000 documents in 2,000 folders
                                                     (quicker than fd and
                                                     find)

Scale, /usr/bin/time -v (Debian package time), one run after a warm-up:
  wall time and peak memory of 1,000,000-line lists and a 1 GiB compound
  file; peak memory on the mixed list within 8 MiB plus the kept names;
  peak memory of a walk of 300 links to a hostile OpenDocument package
  (255,000 entries, an 8 MiB manifest that never closes its comment) at
  -j 1, the default jobs and -j 256, within 8 MiB plus 1 MiB per job;
  a sweep --since a 1,000,000-record report of files gone since, read
  through record by record: time a record, and peak memory within the
  same sweep's without --since plus 16 MiB (here 4.7 us a record, and
  9.9 MB against 5.5 MB);
  peak memory of walks of 20,000 and 200,000 folders, within 1 MiB of
  each other.

Scanner rows need a binary that takes arguments (enccheck --version exits
0); otherwise they print why they were skipped, as do the share rows when
/dev/fuse, fusermount3 or the latencyfs program is missing. Every timed
program's report is checked once, so that a run that failed fast cannot
pass for a fast one. Exits 1 when a row misses its target.

The share needs libfuse3-dev at build time (else latencyfs is not built),
fuse3 (fusermount3) at run time, a readable and writable /dev/fuse (in a
container: --device /dev/fuse and CAP_SYS_ADMIN, or root), and root or a
setuid fusermount3 to mount. Mounts go in the temporary directory and are
unmounted with fusermount3 -u on the way out, also on errors, Ctrl-C and
SIGTERM; after a SIGKILL, `fusermount3 -u /tmp/enccheck-bench-*/share`.

Usage: python3 bench/run.py [BUILD_DIR] [options]   (default: build; -h lists them)
Groups of rows: local, share, walk, resweep, scale; --no-GROUP leaves one out and
--only GROUP runs one alone (such as --only walk); --only cheap runs the
cheap kinds' rows of the local group alone.

This file parses the options and runs the groups; the rows live in
bench/enccheck_bench/, a module a group (local, inside, kinds, agile, pdf,
bank, share, walk, resweep, scale) beside what they share: common.py
(running, timing, checking reports, printing rows) and makers.py (the
folders, trees and documents).
"""
import argparse
import os
import signal
import sys
import tempfile
from enccheck_bench.bank import bank_row, bank_sweep_row, batched_rows, sevenz_try_row
from enccheck_bench import common
from enccheck_bench.common import CheckFailed, row, scanner_available
from enccheck_bench.kinds import cheap_alone
from enccheck_bench.local import local_rows
from enccheck_bench.resweep import resweep_rows
from enccheck_bench.scale import scale_rows
from enccheck_bench.share import share_rows
from enccheck_bench.walk import walk_rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default="build", help="build folder (default: build)")
    ap.add_argument("--runs", type=int, default=21, help="runs of each local row (21)")
    ap.add_argument("--share-runs", type=int, default=3, help="runs of each share row (3)")
    ap.add_argument("--share-files", type=int, default=3000,
                    help="workbooks of the classic share rows (3000)")
    ap.add_argument("--delay-us", type=int, default=1000,
                    help="latencyfs wait per request in microseconds (1000)")
    ap.add_argument("--bank-files", type=int, default=100,
                    help="agile workbooks of the bank's sweep row (default 100)")
    ap.add_argument("--docs", help="folder of real documents (default: tests/data/docs)")
    ap.add_argument("--pdfs", help="folder of real PDFs (default: tests/data/pdf)")
    ap.add_argument("--docs-copies", type=int, default=2000,
                    help="files the real documents, and the real PDFs, are copied to (2000)")
    ap.add_argument("--kind-copies", type=int, default=300,
                    help="files of each kind of encryption (300)")
    ap.add_argument("--kind-runs", type=int, default=5, help="runs of each kind's row (5)")
    ap.add_argument("--agile-runs", type=int, default=3,
                    help="runs of each row of the trees with agile packages (3)")
    ap.add_argument("--no-local", action="store_true", help="skip the local rows")
    ap.add_argument("--no-share", action="store_true", help="skip the share rows")
    ap.add_argument("--no-scale", action="store_true", help="skip the scale rows")
    ap.add_argument("--no-walk", action="store_true", help="skip the walk rows")
    ap.add_argument("--no-resweep", action="store_true", help="skip the re-sweep rows")
    ap.add_argument("--only", choices=["local", "share", "walk", "resweep", "scale", "cheap"],
                    help="run only that group of rows (cheap: the cheap kinds' rows of the local group)")
    args = ap.parse_args()
    if args.only:
        for group in ("local", "share", "walk", "resweep", "scale"):
            setattr(args, "no_" + group, group != args.only)

    common.BUILD = build = os.path.abspath(args.build)
    prog = [os.path.join(build, "enccheck")]
    floor = [os.path.join(build, "bench", "enccheck_floor")]
    latencyfs = os.path.join(build, "bench", "latencyfs")
    # The share is unmounted on the way out of a kill too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    with tempfile.TemporaryDirectory(prefix="enccheck-bench-") as tmp:
        scanner_why = scanner_available(prog, tmp)
        try:
            if not args.no_local:
                local_rows(args, prog, floor, scanner_why, tmp)
                bank_row(build)
                batched_rows(build)
                sevenz_try_row(build)
                bank_sweep_row(args, prog, build, scanner_why, tmp)
            if not args.no_share:
                share_rows(args, prog, floor, latencyfs, scanner_why, tmp)
            if not args.no_walk:
                walk_rows(args, prog, floor, latencyfs, scanner_why, tmp)
            if not args.no_resweep:
                resweep_rows(args, prog, latencyfs, scanner_why, tmp)
            if not args.no_scale:
                scale_rows(prog, tmp)
            if args.only == "cheap":
                cheap_alone(args, prog, floor, scanner_why, tmp)
        except CheckFailed as x:
            row("report check", str(x), False)
    return 1 if common.failed else 0


if __name__ == "__main__":
    sys.exit(main())
