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
Groups of rows: local, share, walk, scale; --no-GROUP leaves one out and
--only GROUP runs one alone (such as --only walk); --only cheap runs the
cheap kinds' rows of the local group alone.
"""
import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import random
import re
import struct
import zipfile
import io
import json

MARKER = "".join(c + "\0" for c in "Encrypt")[:-1].encode("latin-1")
SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024


def document_extensions():
    """The extensions a walk checks by default, read from the table of
    formats in the program's source, so that the two never drift apart:
    each row's quoted extensions, lowercase words between spaces."""
    path = os.path.join(REPO, "src", "formats", "format_table.cpp")
    with open(path, encoding="utf-8") as f:
        source = f.read()
    table = re.search(r"FileFormat formats\[\] = \{(.*?)\n\};", source, re.S)
    rows = re.findall(r'\{"[^"]*", \w+,\s*((?:"[a-z0-9 ]*"\s*)+),', table.group(1)) if table else []
    if not rows:
        sys.exit("bench: no table of formats in " + path)
    return {ext for row in rows for ext in "".join(re.findall(r'"([a-z0-9 ]*)"', row)).split()}


DOCUMENT_EXTS = document_extensions()

failed = False
BUILD = "build"


# ---------------------------------------------------------------- running


def env_jobs(jobs=None):
    """The environment with ENCCHECK_JOBS unset (the default) or set to jobs."""
    env = dict(os.environ)
    env.pop("ENCCHECK_JOBS", None)
    if jobs is not None:
        env["ENCCHECK_JOBS"] = str(jobs)
    return env


def run_once(argv, cwd, env=None, out_path=None):
    """(processor seconds, user and system; wall seconds; exit status) of one
    run of argv in cwd, its output discarded or written to out_path."""
    with open(out_path or os.devnull, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out, env=env)
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:
            # Interrupted: a run left behind would keep the share busy.
            proc.kill()
            proc.wait()
            raise
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime, wall, proc.returncode


class Prog:
    """A program to time: argv, working folder, environment, and a check of
    its report that returns None when right or the reason when not."""

    def __init__(self, argv, cwd, env=None, check=None):
        self.argv, self.cwd, self.env, self.check = argv, cwd, env, check


def best_times(a, b, runs, warm, tmp):
    """The fastest processor and wall times of `runs` runs each of Prog a and
    Prog b, taken in turns so that a change in the machine's load falls on
    both. The first run of each is checked (after a warm-up run when `warm`).
    Returns ((cpu_a, wall_a), (cpu_b, wall_b)), or raises CheckFailed."""
    best = {id(a): [float("inf")] * 2, id(b): [float("inf")] * 2}
    if warm:
        run_once(a.argv, a.cwd, a.env)
        run_once(b.argv, b.cwd, b.env)
    for k in range(runs):
        for p in (a, b):
            out = os.path.join(tmp, "report.txt") if k == 0 and p.check else None
            cpu, wall, status = run_once(p.argv, p.cwd, p.env, out)
            if out:
                with open(out, "rb") as f:
                    why = p.check(f.read(), status)
                if why:
                    raise CheckFailed(why)
            best[id(p)] = [min(best[id(p)][0], cpu), min(best[id(p)][1], wall)]
    return tuple(best[id(a)]), tuple(best[id(b)])


class CheckFailed(Exception):
    pass


def classic_check(regular, encrypted, errors=0):
    """A check of a classic report: `regular`, `encrypted` and `errors`
    (open or read error) lines, a summary, exit status 0."""
    def check(report, status):
        text = report.decode("utf-8", "replace")
        got = (text.count("  regular\n"), text.count("  encrypted, pos="),
               text.count("  open error\n") + text.count("  read error\n"))
        if status != 0 or got != (regular, encrypted, errors) or "Summary:" not in text:
            return ("exit %d; %d regular, %d encrypted, %d error lines, expected %d, %d, %d"
                    % ((status,) + got + (regular, encrypted, errors)))
        return None
    return check


def scanner_check(files, encrypted=None):
    """A check of a scanner report: one line per file, each regular (or
    unrecognized), encrypted or an error; exit status 0 or 1 as the verdicts say."""
    def check(report, status):
        lines = report.decode("utf-8", "replace").splitlines()
        n_r = sum(1 for l in lines if l.endswith(": regular") or ": unrecognized (" in l)
        n_e = sum(1 for l in lines if ": encrypted (" in l)
        n_x = sum(1 for l in lines if ": error: " in l)
        want_status = 2 if n_x else 1 if n_e else 0
        if (n_r + n_e + n_x != files or status != want_status
                or (encrypted is not None and (n_e, n_x) != (encrypted, 0))):
            return ("exit %d; %d regular, %d encrypted, %d error lines for %d files%s"
                    % (status, n_r, n_e, n_x, files,
                       "" if encrypted is None else " (expected %d encrypted)" % encrypted))
        return None
    return check


def json_check(files, encrypted, reused):
    """A check of a scanner's JSON report: `files` objects, `encrypted` of
    them encrypted and none an error, and `reused` of them with "reused":
    true (None: no "reused" key at all); exit status 1 or 0 as they say."""
    def check(report, status):
        try:
            objects = [json.loads(l) for l in report.decode("utf-8").splitlines()]
        except ValueError as x:
            return "not JSON Lines: %s" % x
        n_e = sum(1 for o in objects if o.get("verdict") == "encrypted")
        n_x = sum(1 for o in objects if o.get("verdict") not in ("encrypted", "regular", "unrecognized"))
        n_reused = sum(1 for o in objects if o.get("reused") is True)
        keyed = sum(1 for o in objects if "reused" in o)
        want_status = 1 if encrypted else 0
        if (len(objects), n_e, n_x, status) != (files, encrypted, 0, want_status) or \
                (reused is None and keyed) or (reused is not None and n_reused != reused):
            return ("exit %d; %d objects, %d encrypted, %d errors, %d reused, expected %d, %d, 0, %s"
                    % (status, len(objects), n_e, n_x, n_reused, files, encrypted, reused))
        return None
    return check


def scanner_available(prog, tmp):
    """None when the binary takes arguments, else why not."""
    empty = tempfile.mkdtemp(dir=tmp)
    try:
        status = subprocess.run(prog + ["--version"], cwd=empty, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=10).returncode
    except subprocess.TimeoutExpired:
        return "enccheck --version did not end within 10 s"
    if status != 0:
        return "the binary takes no arguments yet (enccheck --version exited %d)" % status
    return None


# ---------------------------------------------------------------- rows


def row(label, text, ok, note=""):
    global failed
    failed |= not ok
    print("%-62s %s %s%s" % (label, text, "ok" if ok else "MISS", note), flush=True)


def ratio_at_most(label, a, b, target, unit_ms=True):
    r = a / b
    text = ("%9.2f ms / %9.2f ms = %5.2f  (target <= %g)" % (a * 1e3, b * 1e3, r, target)
            if unit_ms else "%8.2f s / %8.2f s = %5.2f  (target <= %g)" % (a, b, r, target))
    row(label, text, r <= target)


def ratio_at_least(label, floor_s, prog_s, target, bar=None):
    r = floor_s / prog_s
    text = ("floor %7.2f s / enccheck %7.2f s = %6.1fx  (target >= %g%s)"
            % (floor_s, prog_s, r, target, "" if bar is None else ", bar %g" % bar))
    note = " (bar met)" if bar is not None and bar <= r < target else ""
    row(label, text, r >= target, note)


def ratio_row(label, name_a, a, name_b, b, target, at_least, note=""):
    """A row of a / b, wall seconds of two programs, against `target`: at
    least it when `at_least`, else at most."""
    r = a / b
    text = "%s %5.2f s / %s %5.2f s = %5.2fx  (target %s %g)" % (
        name_a, a, name_b, b, r, ">=" if at_least else "<=", target)
    row(label, text, r >= target if at_least else r <= target, note)


def skipped(label, why):
    print("%-62s skipped: %s" % (label, why), flush=True)


# ---------------------------------------------------------------- folders


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def many_files(root, count=20000):
    """A folder of `count` workbooks of about 5 KiB: ZIP-like ones and, one in
    ten, compound files with the marker in the head. Returns the number of
    encrypted ones."""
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
    return (count + 9) // 10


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
    blanks and junk that clean to nothing. Returns the bytes of the encrypted
    names kept for the summary, a newline after each."""
    for k in range(100):
        write(os.path.join(root, "r%d.xlsx" % k), b"PK\x03\x04 regular")
        write(os.path.join(root, "e%d.xlsx" % k), encrypted_body())
    kinds = ["r%d.xlsx\r\n", "e%d.xlsx\r\n", "\r\n", "   \t junk\n",
             "\ufeff\n", "\0zero\n", "missing %d.xlsx\n", "\x01\x02\n"]
    lines = []
    kept = 0
    for k in range(1000000):
        kind = kinds[k % 8]
        line = kind % (k // 8 % 100) if "%d" in kind else kind
        if kind[0] == "e":
            kept += len(line) - 1  # the name and its newline, not the "\r"
        lines.append(line)
    write(os.path.join(root, "tmp-list.txt"), "".join(lines).encode())
    return kept


def encrypted_body():
    body = bytearray(SIGNATURE + b"\x01" * 200)
    body[0x20:0x20 + len(MARKER)] = MARKER
    return bytes(body)


def kept_names(root, count, encrypted):
    """`count` lines naming one file with a 200-byte name: an encrypted one,
    whose name the summary keeps for each line, or a regular one."""
    name = "n" * 196 + ".xlsx"
    write(os.path.join(root, name), encrypted_body() if encrypted else b"PK\x03\x04")
    write(os.path.join(root, "tmp-list.txt"), ((name + "\n") * count).encode())


def ooxml_package(part):
    """A small regular OOXML package whose main part is `part`."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.'
                   'openxmlformats.org/package/2006/content-types"><Override PartName="/%s"'
                   ' ContentType="application/xml"/></Types>' % part)
        z.writestr("_rels/.rels",
                   '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://'
                   'schemas.openxmlformats.org/package/2006/relationships"><Relationship'
                   ' Id="rId1" Type="officeDocument" Target="%s"/></Relationships>' % part)
        z.writestr(part, "<root>" + "<v>1</v>" * 200 + "</root>")
    return buf.getvalue()


def odf_package(media_type):
    """A small regular OpenDocument package of `media_type`."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), media_type, zipfile.ZIP_STORED)
        z.writestr("content.xml", "<office:document-content>" + "<p>x</p>" * 200
                   + "</office:document-content>")
        z.writestr("META-INF/manifest.xml",
                   '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
                   '"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry'
                   ' manifest:full-path="/" manifest:media-type="%s"/><manifest:file-entry'
                   ' manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                   '</manifest:manifest>' % media_type)
    return buf.getvalue()


def hostile_odf(path, entries=255000, manifest_bytes=8 << 20):
    """An OpenDocument package made to cost a check all it may: a stored
    mimetype, `entries` empty entries whose central directory is some 15 MB,
    and last a deflated manifest of `manifest_bytes` that is one unclosed
    comment of random bytes, so that a check walks the whole directory and
    inflates the manifest to its cap. Written to `path`; returns its size."""
    import zlib
    rng = random.Random(19)
    local, central = bytearray(), bytearray()

    def add(name, data, stored, method):
        crc = zlib.crc32(data)
        offset = len(local)
        local.extend(struct.pack("<4sHHHHHIIIHH", b"PK\3\4", 20, 0, method, 0, 0, crc,
                                 len(stored), len(data), len(name), 0) + name + stored)
        central.extend(struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\1\2", 20, 20, 0, method, 0, 0,
                                   crc, len(stored), len(data), len(name), 0, 0, 0, 0, 0,
                                   offset) + name)

    mimetype = b"application/vnd.oasis.opendocument.text"
    add(b"mimetype", mimetype, mimetype, 0)
    for k in range(entries):
        add(b"Pictures/%06d.png" % k, b"", b"", 0)
    noise = bytes(b for b in rng.randbytes(manifest_bytes + manifest_bytes // 64) if b != 0x3E)
    manifest = (b'<?xml version="1.0" encoding="UTF-8"?><manifest:manifest xmlns:manifest='
                b'"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><!-- '
                + noise[:manifest_bytes])
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    add(b"META-INF/manifest.xml", manifest, z.compress(manifest) + z.flush(), 8)
    cd_offset = len(local)
    with open(path, "wb") as f:
        f.write(local)
        f.write(central)
        f.write(struct.pack("<4sHHHHIIH", b"PK\5\6", 0, 0, 0xFFFF, 0xFFFF, len(central),
                            cd_offset, 0))
    return os.path.getsize(path)


def encrypted_ooxml():
    """A compound file as a password-protected OOXML document is saved: the
    streams EncryptionInfo (agile, version 4.4) and EncryptedPackage, each
    4,096 bytes so that both live in ordinary 512-byte sectors."""
    end, free, fatsect, nostream = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    xml = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<encryption xmlns='
           b'"http://schemas.microsoft.com/office/2006/encryption"><keyData saltSize="16"'
           b' blockSize="16" keyBits="256" hashSize="64" cipherAlgorithm="AES"'
           b' cipherChaining="ChainingModeCBC" hashAlgorithm="SHA512" saltValue="AAAA"/>'
           b'</encryption>')
    info = (struct.pack("<HHI", 4, 4, 0x40) + xml).ljust(4096, b" ")
    package = struct.pack("<Q", 4000) + random.Random(2).randbytes(4088)
    # Sector 0: the FAT; 1: the directory; 2-9: EncryptionInfo; 10-17: EncryptedPackage.
    fat = [fatsect, end] + list(range(3, 10)) + [end] + list(range(11, 18)) + [end]
    fat += [free] * (128 - len(fat))
    header = bytearray(512)
    header[0:8] = SIGNATURE
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 0, 1, 1, 0, 4096, end, 0, end, 0)
    struct.pack_into("<109I", header, 76, 0, *([free] * 108))

    def entry(name, kind, left, right, child, start, size):
        e = bytearray(128)
        raw = (name + "\0").encode("utf-16-le") if name else b""
        e[0:len(raw)] = raw
        struct.pack_into("<HBBIII", e, 64, len(raw), kind, 1, left, right, child)
        struct.pack_into("<IQ", e, 116, start, size)
        return bytes(e)

    directory = (entry("Root Entry", 5, nostream, nostream, 1, end, 0)
                 + entry("EncryptionInfo", 2, nostream, 2, nostream, 2, len(info))
                 + entry("EncryptedPackage", 2, nostream, nostream, nostream, 10, len(package))
                 + entry("", 0, nostream, nostream, nostream, 0, 0))
    return bytes(header) + struct.pack("<128I", *fat) + directory + info + package


def doc_tree(root, tops=4, subs=8, per_folder=95):
    """Documents in tops x subs folders two levels down: OOXML packages, one
    in ten OpenDocument, one in ten encrypted OOXML. Returns (files,
    encrypted)."""
    kinds = [(".xlsx", ooxml_package("xl/workbook.xml")),
             (".docx", ooxml_package("word/document.xml")),
             (".pptx", ooxml_package("ppt/presentation.xml"))]
    odf = [(".odt", odf_package("application/vnd.oasis.opendocument.text")),
           (".ods", odf_package("application/vnd.oasis.opendocument.spreadsheet"))]
    secret = encrypted_ooxml()
    files = encrypted = 0
    for t in range(tops):
        for s in range(subs):
            d = os.path.join(root, "dept %d" % t, "year %d" % (2010 + s))
            os.makedirs(d)
            for k in range(per_folder):
                if k % 10 == 0:
                    ext, data = (".xlsx", ".docx")[k // 10 % 2], secret
                    encrypted += 1
                elif k % 10 == 5:
                    ext, data = odf[k // 10 % 2]
                else:
                    ext, data = kinds[k % 3]
                write(os.path.join(d, "doc %03d%s" % (k, ext)), data)
                files += 1
    return files, encrypted


def documents_under(src, exts=None, leave_out=()):
    """The files under `src` whose extension is in `exts` (default: the
    Office and OpenDocument ones that a walk checks), but those named in
    `leave_out`, in a stable order."""
    exts = DOCUMENT_EXTS - {"pdf", "zip"} if exts is None else exts
    originals = []
    for d, dirs, names in os.walk(src):
        dirs.sort()
        for n in sorted(names):
            p = os.path.join(d, n)
            if (n.rsplit(".", 1)[-1].lower() in exts and n not in leave_out
                    and os.path.isfile(p)):
                originals.append(p)
    return originals


def verdicts(prog, paths, tmp):
    """{path: (verdict, kind, password)} of the program's --json report on
    `paths`."""
    out = subprocess.run(prog + ["--json"] + paths, cwd=tmp, stdout=subprocess.PIPE).stdout
    found = {}
    for line in out.decode("utf-8").splitlines():
        o = json.loads(line)
        found[o["path"]] = (o["verdict"], o["kind"], o["password"])
    return found


def replicate_docs(originals, root, copies):
    """Copies the files `originals` round-robin into `copies` files in
    folders of 100 under `root`. Returns the number of files copied, 0 when
    there are no originals."""
    if not originals:
        return 0
    for k in range(copies):
        d = os.path.join(root, "part %02d" % (k // 100))
        os.makedirs(d, exist_ok=True)
        p = originals[k % len(originals)]
        shutil.copyfile(p, os.path.join(d, "%04d %s" % (k, os.path.basename(p))))
    return copies


# ---------------------------------------------------------------- the share


class ShareError(Exception):
    pass


def share_unusable(latencyfs):
    """None when a latencyfs mount can be tried here, else why not."""
    if not os.path.exists(latencyfs):
        return "%s was not built (pkg-config found no fuse3; apt-get install libfuse3-dev fuse3)" % latencyfs
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing (no FUSE in this kernel or container)"
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        return "/dev/fuse cannot be opened: %s" % e.strerror
    fusermount = shutil.which("fusermount3")
    if fusermount is None:
        return "fusermount3 is missing (apt-get install fuse3)"
    if os.geteuid() != 0 and not os.stat(fusermount).st_mode & stat.S_ISUID:
        return "not root and fusermount3 is not setuid"
    return None


class Share:
    """latencyfs mounted read-only over `source` at `mountpoint` for the span
    of a with block; unmounted on the way out, whatever happened."""

    def __init__(self, latencyfs, source, mountpoint, delay_us, attr_ms=0):
        self.argv = [latencyfs, source, mountpoint, "-f", "-o", "delay_us=%d" % delay_us,
                     "-o", "attr_ms=%d" % attr_ms]
        self.mountpoint = mountpoint
        self.proc = None

    def __enter__(self):
        os.makedirs(self.mountpoint, exist_ok=True)
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(self.argv, stdout=subprocess.DEVNULL, stderr=self.err)
        deadline = time.monotonic() + 10
        while not os.path.ismount(self.mountpoint):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise ShareError("latencyfs did not mount: " + self.stderr())
            time.sleep(0.02)
        return self

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace").strip() or "(no message)"

    def __exit__(self, *exc):
        if self.proc is None:
            return False
        if os.path.ismount(self.mountpoint):
            if subprocess.run(["fusermount3", "-u", self.mountpoint],
                              stderr=subprocess.DEVNULL).returncode != 0:
                # Busy: detach it now; it goes when the last user lets go.
                subprocess.run(["fusermount3", "-u", "-z", self.mountpoint],
                               stderr=subprocess.DEVNULL)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc = None
        return False


def share_rows(args, prog, floor, latencyfs, scanner_why, tmp):
    labels = ["%s workbooks on the share, classic run, default jobs" % f"{args.share_files:,}",
              "the same pinned to two cores (taskset -c %s)",
              "documents in 32 folders on the share, scanner vs walk"]
    why = share_unusable(latencyfs)
    if why:
        skipped("share rows (latencyfs at %d us)" % args.delay_us, why)
        return
    cpus = sorted(os.sched_getaffinity(0))[:2]
    pin = ",".join(str(c) for c in cpus)
    labels[1] = labels[1] % pin
    src = os.path.join(tmp, "share-src")
    mnt = os.path.join(tmp, "share")
    classic = os.path.join(src, "classic")
    tree = os.path.join(src, "tree")
    os.makedirs(classic)
    os.makedirs(tree)
    encrypted = many_files(classic, args.share_files)
    files, tree_encrypted = doc_tree(tree)
    mix = share_mix(prog, os.path.join(src, "mix"), scanner_why, tmp)
    labels[2] = "%s " % f"{files:,}" + labels[2]
    try:
        with Share(latencyfs, src, mnt, args.delay_us):
            wd = os.path.join(mnt, "classic")
            check = classic_check(args.share_files - encrypted, encrypted)
            e = Prog(prog, wd, env_jobs(), check)
            f = Prog(floor, wd)
            try:
                (_, t_e), (_, t_f) = best_times(e, f, args.share_runs, False, tmp)
                ratio_at_least(labels[0], t_f, t_e, 25, 15)
            except CheckFailed as x:
                row(labels[0], "report wrong: %s" % x, False)

            if len(cpus) < 2 or shutil.which("taskset") is None:
                skipped(labels[1], "needs two processors and taskset (util-linux)")
            else:
                ts = ["taskset", "-c", pin]
                e = Prog(ts + prog, wd, env_jobs(), check)
                f = Prog(ts + floor, wd)
                try:
                    (_, t_e), (_, t_f) = best_times(e, f, args.share_runs, False, tmp)
                    ratio_at_least(labels[1], t_f, t_e, 10)
                except CheckFailed as x:
                    row(labels[1], "report wrong: %s" % x, False)

            if scanner_why:
                skipped(labels[2], scanner_why)
            else:
                path = os.path.join(mnt, "tree")
                e = Prog(prog + [path], tmp, env_jobs(), scanner_check(files, tree_encrypted))
                f = Prog(floor + ["--walk", path], tmp)
                try:
                    (c_e, t_e), (_, t_f) = best_times(e, f, args.share_runs, False, tmp)
                    ratio_at_least(labels[2], t_f, t_e, 10)
                    one = Prog(prog + ["-j", "1", path], tmp, env_jobs(), scanner_check(files, tree_encrypted))
                    (c_1, _), = best_of([one], 1, tmp)
                    ratio_at_most("  processor / -j 1 processor", c_e, c_1, 1.15)
                except CheckFailed as x:
                    row(labels[2], "report wrong: %s" % x, False)
                if mix:
                    share_mix_rows(prog, os.path.join(mnt, "mix"), mix, args.share_runs, tmp)
    except ShareError as x:
        skipped("share rows", str(x))


def share_mix(prog, root, scanner_why, tmp, files=2400, every=5):
    """A tree of `files` real documents with one in `every` an agile package
    (agile_tree) under `root`, for the share; returns how many agile ones, or
    0 when the documents are missing or the scanner cannot run."""
    if scanner_why:
        return 0
    docs = os.path.join(REPO, "tests", "data", "docs")
    found = verdicts(prog, documents_under(docs), tmp)
    regular = [p for p, v in sorted(found.items()) if v[0] == "regular"]
    agile = [p for p, v in sorted(found.items()) if v[:2] == ("encrypted", "ooxml-agile")]
    if not regular or not agile:
        return 0
    agile_tree(root, regular, agile, files, every)
    return files


def share_mix_rows(prog, path, files, runs, tmp):
    """The agile mix on the share at the default jobs, on every core and on
    two, beside -j 1: wall time against the -j 1 processor time over the
    cores (no target: the share's round trips weigh too), and processor time
    against -j 1's (at most 1.15x)."""
    pins = [((), len(os.sched_getaffinity(0)))]
    if shutil.which("taskset"):
        pins.append((["taskset", "-c", "0,1"], 2))
    for pin, cores in pins:
        label = "%s documents, a fifth agile, on the share, %d cores" % (f"{files:,}", cores)
        check = scanner_check(files)
        try:
            (c_d, w_d), (c_1, w_1) = best_of(
                [Prog(list(pin) + prog + [path], tmp, env_jobs(), check),
                 Prog(list(pin) + prog + ["-j", "1", path], tmp, env_jobs(), check)], runs, tmp)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)
            continue
        print("%-62s %5.2f s wall; -j 1 %6.2f s wall, %6.2f s processor"
              % (label, w_d, w_1, c_1), flush=True)
        print("%-62s %8.2f s / %8.2f s = %5.2f  (no target)"
              % ("  wall / (-j 1 processor / %d cores)" % cores, w_d, c_1 / cores, w_d / c_1 * cores),
              flush=True)
        ratio_at_most("  processor / -j 1 processor", c_d, c_1, 1.15, unit_ms=False)


def walk_alone(path, tmp):
    """Wall seconds of `find PATH -type f`, the walk of a tree alone (names
    and kinds from the folder listings, no file opened), or None where find
    is missing."""
    if shutil.which("find") is None:
        return None
    return min(run_once(["find", path, "-type", "f"], tmp)[1] for _ in range(2))


def resweep_rows(args, prog, latencyfs, scanner_why, tmp):
    """The re-sweep rows on a share of their own, for the 3,040 documents
    in 32 folders of the share rows, for the same number in one folder and
    for five times as many in the 32 folders:
    a re-sweep of the unchanged tree with --since the JSON report of a full
    sweep, against the full sweep, both with --json; and for the first, a
    full sweep with metadata (--json) against the default lines. Each row
    also shows the walk alone (find -type f), which neither can beat. Run
    twice: on a share whose attributes are asked again at every stat, and
    on one that keeps them 1 s, as Linux's SMB client does by default."""
    why = scanner_why or share_unusable(latencyfs)
    if why:
        skipped("re-sweep rows (latencyfs at %d us)" % args.delay_us, why)
        return
    src = os.path.join(tmp, "resweep-src")
    trees = [("in 32 folders", "tree", doc_tree(os.path.join(src, "tree"))),
             ("in one folder", "flat", doc_tree(os.path.join(src, "flat"), 1, 1, 3040)),
             ("in 32 folders", "big", doc_tree(os.path.join(src, "big"), 4, 8, 475))]
    for attr_ms, share in ((0, "share"), (1000, "share keeping attributes 1 s")):
        mnt = os.path.join(tmp, "resweep-share-%d" % attr_ms)
        try:
            with Share(latencyfs, src, mnt, args.delay_us, attr_ms):
                resweep_share_rows(args, prog, tmp, mnt, share, trees)
        except ShareError as x:
            skipped("re-sweep rows", str(x))


def resweep_share_rows(args, prog, tmp, mnt, share, trees):
    """The re-sweep rows of resweep_rows over the mounted `mnt`, `share`
    saying what kind of share it is."""
    for k, (where, name, (files, encrypted)) in enumerate(trees):
        label = "%s documents %s, %s: full / re-sweep" % (f"{files:,}", where, share)
        path = os.path.join(mnt, name)
        report = os.path.join(tmp, "%s night1.jsonl" % name)
        _, _, status = run_once(prog + ["--json", path], tmp, env_jobs(), report)
        with open(report, "rb") as f:
            why = json_check(files, encrypted, None)(f.read(), status)
        if why:
            row(label, "report wrong: %s" % why, False)
            continue
        full = Prog(prog + ["--json", path], tmp, env_jobs(),
                    json_check(files, encrypted, None))
        again = Prog(prog + ["--since", report, "--json", path], tmp, env_jobs(),
                     json_check(files, encrypted, files))
        walk = walk_alone(path, tmp)
        note = "" if walk is None else "  (walk alone %.2f s)" % walk
        try:
            (_, t_full), (_, t_again) = best_times(full, again, args.share_runs, False, tmp)
            ratio_row(label, "full", t_full, "re-sweep", t_again, 3, True, note)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)
        if k > 0:
            continue
        label = "%s documents %s, %s: --json / lines" % (f"{files:,}", where, share)
        lines = Prog(prog + [path], tmp, env_jobs(), scanner_check(files, encrypted))
        try:
            (_, t_json), (_, t_lines) = best_times(full, lines, args.share_runs, False, tmp)
            ratio_row(label, "json", t_json, "lines", t_lines, 1.15, False)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)


# ---------------------------------------------------------------- walks


def document_bodies():
    """The bodies the walk trees' documents cycle through, with their
    extension and whether they are encrypted: OOXML packages, one in ten
    OpenDocument, one in ten encrypted OOXML, as in doc_tree."""
    plain = [(".xlsx", ooxml_package("xl/workbook.xml"), False),
             (".docx", ooxml_package("word/document.xml"), False),
             (".pptx", ooxml_package("ppt/presentation.xml"), False)]
    odf = [(".odt", odf_package("application/vnd.oasis.opendocument.text"), False),
           (".ods", odf_package("application/vnd.oasis.opendocument.spreadsheet"), False)]
    secret = encrypted_ooxml()
    bodies = []
    for k in range(20):
        if k % 10 == 0:
            bodies.append(((".xlsx", ".docx")[k // 10], secret, True))
        elif k % 10 == 5:
            bodies.append(odf[k // 10])
        else:
            bodies.append(plain[k % 3])
    return bodies


class TreeMaker:
    """Writes documents and other files into a tree, counting them."""

    def __init__(self, root):
        self.root, self.bodies = root, document_bodies()
        self.documents = self.encrypted = self.others = 0
        self.folders = 1
        os.makedirs(root)

    def folder(self, rel):
        os.makedirs(os.path.join(self.root, rel))
        self.folders += 1

    def document(self, rel, stem):
        ext, data, secret = self.bodies[self.documents % len(self.bodies)]
        write(os.path.join(self.root, rel, stem + ext), data)
        self.documents += 1
        self.encrypted += secret

    def other(self, rel, stem):
        write(os.path.join(self.root, rel, stem + ".txt"), b"notes\n")
        self.others += 1


def share_walk_tree(root):
    """4 x 12 x 30 project folders three levels down, 2 or 3 documents
    in each: 1,493 folders, 3,600 documents."""
    t = TreeMaker(root)
    for a in range(4):
        t.folder("dept %d" % a)
        for b in range(12):
            t.folder(os.path.join("dept %d" % a, "year %d" % (2010 + b)))
            for c in range(30):
                rel = os.path.join("dept %d" % a, "year %d" % (2010 + b), "project %02d" % c)
                t.folder(rel)
                for k in range(2 + (c % 2 == 0 and (a + b) % 2 == 0) + (c % 2 == 1 and (a + b) % 2 == 1)):
                    t.document(rel, "doc %d" % k)
    return t


def deep_walk_tree(root, levels=50):
    """A chain `levels` folders deep, each level with 3 documents and a
    side folder of 3 documents beside the folder that goes on down."""
    t = TreeMaker(root)
    rel = ""
    for level in range(levels):
        for k in range(3):
            t.document(rel, "doc %d" % k)
        side = os.path.join(rel, "side")
        t.folder(side)
        for k in range(3):
            t.document(side, "doc %d" % k)
        rel = os.path.join(rel, "level %02d" % level)
        t.folder(rel)
    return t


def wide_walk_tree(root, entries=50000, every=10):
    """One folder of `entries` files, one in `every` a document."""
    t = TreeMaker(root)
    for k in range(entries):
        if k % every == 0:
            t.document("", "file %05d" % k)
        else:
            t.other("", "file %05d" % k)
    return t


def local_walk_tree(root):
    """50,000 files in 20 x 100 folders, 5 documents and 20 text files
    in each: 10,000 documents."""
    t = TreeMaker(root)
    for a in range(20):
        t.folder("area %02d" % a)
        for b in range(100):
            rel = os.path.join("area %02d" % a, "box %03d" % b)
            t.folder(rel)
            for k in range(25):
                if k % 5 == 0:
                    t.document(rel, "file %02d" % k)
                else:
                    t.other(rel, "file %02d" % k)
    return t


def lines_check(files):
    """A check of a list of paths, one per line, as fd and find print."""
    def check(report, status):
        n = report.count(b"\n")
        if status != 0 or n != files:
            return "exit %d; %d lines for %d files" % (status, n, files)
        return None
    return check


def walk_programs(prog, floor, tree, path, pin=()):
    """The programs of a walk row over the tree `tree` (a TreeMaker) at
    `path`: the scanner with the default jobs, fd's walk, find's and the
    bare parallel reader with 64 threads, each run in `path`."""
    exts = ",".join(sorted(DOCUMENT_EXTS))
    pin = list(pin)
    files = tree.documents + tree.others
    return {
        "enccheck": Prog(pin + prog + ["."], path, env_jobs(),
                         scanner_check(tree.documents, tree.encrypted)),
        "fd": Prog(pin + ["fdfind", "-u", "-t", "f", "."], path, None, lines_check(files)),
        "find": Prog(pin + ["find", ".", "-type", "f"], path, None, lines_check(files)),
        "bare": Prog(pin + floor + ["--parallel", "64", "--ext", exts, "."], path),
    }


def walk_times(programs, runs, find_runs, tmp):
    """The fastest wall time of each program: `runs` runs each in turns,
    find `find_runs`, its slow walk being the steadiest of them, after a
    run of each but find that warms the caches (and on the share the
    kernel's first lookup of each name, which the test file system makes
    one at a time in a folder); the first timed run of each is checked.
    Returns {name: seconds} or raises CheckFailed."""
    best = {name: float("inf") for name in programs}
    for name, p in programs.items():
        if name != "find":
            run_once(p.argv, p.cwd, p.env)
    for k in range(runs):
        for name, p in programs.items():
            if name == "find" and k >= find_runs:
                continue
            out = os.path.join(tmp, "report.txt") if k == 0 and p.check else None
            _, wall, status = run_once(p.argv, p.cwd, p.env, out)
            if out:
                with open(out, "rb") as f:
                    why = p.check(f.read(), status)
                if why:
                    raise CheckFailed("%s: %s" % (name, why))
            best[name] = min(best[name], wall)
    return best


def walk_row(label, t, fd_target=None, find_target=None, ahead=False):
    """Prints a walk row: the scanner's wall time beside fd's, find's and
    the bare reader's, with the targets `fd_target` (at most that times
    fd's) and `find_target` (at least that times quicker than find), or
    with `ahead`, quicker than both."""
    e = t["enccheck"]
    text = ("enccheck %6.3f s, fd %6.3f s (%4.2fx), find %6.3f s (%5.1fx quicker), bare %6.3f s"
            % (e, t["fd"], e / t["fd"], t["find"], t["find"] / e, t["bare"]))
    goals, ok = [], True
    if fd_target is not None:
        goals.append("<= %gx fd" % fd_target)
        ok &= e <= fd_target * t["fd"]
    if find_target is not None:
        goals.append(">= %gx find" % find_target)
        ok &= t["find"] / e >= find_target
    if ahead:
        goals.append("ahead of fd and find")
        ok &= e < t["fd"] and e < t["find"]
    if goals:
        row(label, "%s  (target %s)" % (text, ", ".join(goals)), ok)
    else:
        print("%-62s %s" % (label, text), flush=True)


def walk_rows(args, prog, floor, latencyfs, scanner_why, tmp):
    """The walk rows: trees on the share and a local one, the scanner
    against fd's walk, find's and the bare parallel reader."""
    labels = ["walk: %s folders, %s documents on the share",
              "walk: the same pinned to two cores (taskset -c %s)",
              "walk: a chain 50 folders deep on the share",
              "walk: one folder of 50,000 entries on the share",
              "walk: local, 50,000 files, 10,000 documents, warm"]
    missing = scanner_why or (None if shutil.which("fdfind") else
                              "fd is missing (apt-get install fd-find)")
    if missing:
        for label in labels:
            skipped(label % ("?", "?") if label.count("%s") == 2 else label, missing)
        return
    src = os.path.join(tmp, "walk-src")
    trees = {"share": share_walk_tree(os.path.join(src, "share")),
             "deep": deep_walk_tree(os.path.join(src, "deep")),
             "wide": wide_walk_tree(os.path.join(src, "wide"))}
    share = trees["share"]
    labels[0] = labels[0] % (f"{share.folders:,}", f"{share.documents:,}")
    cpus = sorted(os.sched_getaffinity(0))[:2]
    pin = ",".join(str(c) for c in cpus)
    labels[1] = labels[1] % pin
    why = share_unusable(latencyfs)
    if why:
        for label in labels[:4]:
            skipped(label, why)
    else:
        mnt = os.path.join(tmp, "walk-share")
        try:
            with Share(latencyfs, src, mnt, args.delay_us):
                rows = [(labels[0], "share", (), dict(fd_target=1.5, find_target=15)),
                        (labels[1], "share", ("taskset", "-c", pin), {}),
                        (labels[2], "deep", (), {}),
                        (labels[3], "wide", (), {})]
                for label, name, pinned, targets in rows:
                    if pinned and (len(cpus) < 2 or shutil.which("taskset") is None):
                        skipped(label, "needs two processors and taskset (util-linux)")
                        continue
                    programs = walk_programs(prog, floor, trees[name], os.path.join(mnt, name),
                                             pinned)
                    try:
                        t = walk_times(programs, args.share_runs, 1, tmp)
                        walk_row(label, t, **targets)
                    except CheckFailed as x:
                        row(label, "report wrong: %s" % x, False)
        except ShareError as x:
            skipped("walk rows on the share", str(x))
    local = local_walk_tree(os.path.join(tmp, "walk-local"))
    programs = walk_programs(prog, floor, local, local.root)
    try:
        t = walk_times(programs, args.runs, args.runs, tmp)
        walk_row(labels[4], t, ahead=True)
    except CheckFailed as x:
        row(labels[4], "report wrong: %s" % x, False)


# ---------------------------------------------------------------- local and scale


def bank_row(build):
    """One try of a password bank beside libgcrypt's bare loop of its rounds,
    timed by bench/bank_try.cpp in one run."""
    out = subprocess.run([os.path.join(build, "bench", "enccheck_bank_try"), "--seconds"],
                         capture_output=True, text=True, check=True).stdout.split()
    tried, bare = float(out[0]), float(out[1])
    row("one agile try vs libgcrypt's bare loop (100,000 SHA-512)",
        "%9.2f ms / %9.2f ms = %5.2f  (target <= 1.15)" % (tried * 1e3, bare * 1e3, tried / bare),
        tried / bare <= 1.15)


def sevenz_try_row(build):
    """One try of a password bank on a 7z archive beside libgcrypt hashing
    its 2^19 rounds in one call (and, for scale, one call a round), timed by
    bench/sevenz_try.cpp in one run."""
    fixture = os.path.join(REPO, "tests", "data", "bank", "7z-aes.7z")
    out = subprocess.run([os.path.join(build, "bench", "enccheck_sevenz_try"), "--seconds", fixture],
                         capture_output=True, text=True, check=True).stdout.split()
    tried, floor, each = float(out[0]), float(out[1]), float(out[2])
    row("one 7z try vs libgcrypt in one call (2^19 SHA-256)",
        "%9.2f ms / %9.2f ms = %5.2f  (target <= 1.15; a call a round %.2f ms)"
        % (tried * 1e3, floor * 1e3, tried / floor, each * 1e3),
        tried / floor <= 1.15)


B64 = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def salted(workbook, k):
    """The bytes of the agile workbook `workbook` with the first two
    characters of its password key encryptor's salt (base64) made from `k`:
    another salt, so that no derivation of another copy serves it, and its
    password no longer opens it. None when the salt is not found whole."""
    at = workbook.find(b"encryptedKey")
    at = workbook.find(b'saltValue="', at) if at >= 0 else -1
    if at < 0:
        return None
    at += len(b'saltValue="')
    patch = bytes([B64[k % 64], B64[(k // 64) % 64]])
    return workbook[:at] + patch + workbook[at + 2:]


def bank_sweep_row(args, prog, build, scanner_why, tmp):
    """A bank of 100 over --bank-files agile workbooks of distinct salts,
    none of which the bank opens: 100 derivations a file, on every core,
    beside the bare loop's time from bench/bank_try.cpp in the same run.
    Then copies of one workbook, opened by the bank's last line: the cache
    of derivations makes them cost 100 derivations in all."""
    label = "bank of 100 over %d agile workbooks, each its own salt" % args.bank_files
    src = os.path.join(REPO, "tests", "data", "docs", "agile-oct.xlsx")
    if scanner_why or not os.path.exists(src):
        skipped(label, scanner_why or "no %s" % src)
        return
    with open(src, "rb") as f:
        workbook = f.read()
    d = os.path.join(tmp, "bank sweep")
    same = os.path.join(tmp, "bank sweep of copies")
    os.makedirs(d, exist_ok=True)
    os.makedirs(same, exist_ok=True)
    for k in range(args.bank_files):
        distinct = salted(workbook, k + 1)
        if distinct is None:
            skipped(label, "no key encryptor's salt in %s" % src)
            return
        write(os.path.join(d, "%04d.xlsx" % k), distinct)
        shutil.copyfile(src, os.path.join(same, "%04d.xlsx" % k))
    bank = os.path.join(tmp, "bank.txt")
    write(bank, b"".join(b"wrong %d\n" % k for k in range(99)) + b"enccheck\n")
    out = subprocess.run([os.path.join(build, "bench", "enccheck_bank_try"), "--seconds"],
                         capture_output=True, text=True, check=True).stdout.split()
    bare = float(out[1])
    cores = len(os.sched_getaffinity(0))
    report = os.path.join(tmp, "bank report.txt")
    cpu, wall, status = run_once(prog + ["--passwords", bank, d], tmp, env_jobs(), report)
    with open(report, "rb") as f:
        text = f.read()
    required = text.count(b": encrypted (ooxml-agile)\n")
    if status != 1 or required != args.bank_files:
        row(label, "report wrong: %d of %d required, status %d" % (required, args.bank_files, status), False)
        return
    work = args.bank_files * 100 * bare
    print("%-62s %6.2f s wall, %7.2f s processor; bare loops %7.2f s, %d cores"
          % (label, wall, cpu, work, cores), flush=True)
    ratio_at_most("  processor / bare loops", cpu, work, 1.15, unit_ms=False)
    ratio_at_most("  wall / (bare loops / %d cores)" % cores, wall, work / cores, 1.25, unit_ms=False)

    label = "bank of 100 over %d copies of one agile workbook" % args.bank_files
    cpu, wall, status = run_once(prog + ["--passwords", bank, same], tmp, env_jobs(), report)
    with open(report, "rb") as f:
        text = f.read()
    known = text.count(b"opens with password 100 of the bank)\n")
    if status != 1 or known != args.bank_files:
        row(label, "report wrong: %d of %d known, status %d" % (known, args.bank_files, status), False)
        return
    # One file's 100 derivations, and each file's default password, which
    # is not the bank's and is not kept.
    once = (100 + args.bank_files) * bare
    print("%-62s %6.2f s wall, %7.2f s processor; 100 + %d bare loops %5.2f s"
          % (label, wall, cpu, args.bank_files, once), flush=True)
    ratio_at_most("  processor / (100 + files) bare loops", cpu, once, 1.5, unit_ms=False)


def local_rows(args, prog, floor, scanner_why, tmp):
    d = os.path.join(tmp, "many")
    os.mkdir(d)
    encrypted = many_files(d)
    check = classic_check(20000 - encrypted, encrypted)
    f = Prog(floor, d)
    (c_e, w_e), (c_f, w_f) = best_times(Prog(prog, d, env_jobs(), check), f, args.runs, True, tmp)
    ratio_at_most("20,000 files, classic run, default jobs: processor time", c_e, c_f, 1.3)
    ratio_at_most("20,000 files, classic run, default jobs: wall time", w_e, w_f, 1.0)
    (c_e, _), (c_f, _) = best_times(Prog(prog, d, env_jobs(1), check), f, args.runs, True, tmp)
    ratio_at_most("20,000 files, classic run, ENCCHECK_JOBS=1: processor time", c_e, c_f, 1.3)

    d = os.path.join(tmp, "junk")
    os.mkdir(d)
    junk_lines(d)
    (c_e, _), (c_f, _) = best_times(Prog(prog, d, env_jobs(), classic_check(2000, 0, 2000)),
                                    Prog(floor, d), args.runs, True, tmp)
    ratio_at_most("2,000 names + 1,000-byte junk lines: processor time", c_e, c_f, 3.0)

    small, big = os.path.join(tmp, "small"), os.path.join(tmp, "big")
    os.mkdir(small)
    os.mkdir(big)
    one_file(small, 5 * 1024)
    one_file(big, 1 << 30)
    (c_b, _), (c_s, _) = best_times(Prog(prog, big, env_jobs(), classic_check(1, 0)),
                                    Prog(prog, small, env_jobs(), classic_check(1, 0)),
                                    args.runs, True, tmp)
    ratio_at_most("1 GiB file / 5 KiB file: processor time", c_b, c_s, 1.3)

    label = "regular documents as %s files, scanner vs walk: processor" % f"{args.docs_copies:,}"
    docs = args.docs or os.path.join(REPO, "tests", "data", "docs")
    pdf_rows(args, prog, floor, scanner_why, tmp, f"{args.docs_copies:,}")
    if scanner_why:
        skipped(label, scanner_why)
        skipped("encrypted files by kind", scanner_why)
        return
    if not os.path.isdir(docs):
        skipped(label, "no folder %s (give one with --docs)" % docs)
        return
    found = verdicts(prog, documents_under(docs), tmp)
    d = os.path.join(tmp, "docs")
    n = replicate_docs([p for p, v in found.items() if v[0] == "regular"], d, args.docs_copies)
    if n == 0:
        skipped(label, "%s holds no regular Office or OpenDocument file" % docs)
    else:
        try:
            (c_e, _), (c_f, _) = best_times(
                Prog(prog + [d], tmp, env_jobs(), scanner_check(n, 0)),
                Prog(floor + ["--walk", d], tmp), args.runs, True, tmp)
            ratio_at_most(label, c_e, c_f, 1.5)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)
    kind_rows(args, prog, floor, docs, found, tmp)
    cheap_rows(args, prog, floor, docs, found, tmp)
    inside_rows(args, prog, scanner_why, tmp)
    agile_rows(args, prog, floor, scanner_why, docs, found, tmp)


def inside_rows(args, prog, scanner_why, tmp, per_archive=("plain.docx", "plain.xlsx", "plain.odt")):
    """-z's cost: --docs-copies / 4 ZIP archives, each of three regular
    documents deflated, checked with -z: against unzip -p unpacking every
    member, the bare reader (one job each); against the same documents as
    files checked without it, whose checks read a head and a tail where a
    member is unpacked whole; and against the archives without -z (what
    looking inside adds to a sweep of archives)."""
    n = args.docs_copies // 4
    label = "%s archives of 3 documents, -z vs the documents as files: processor" % f"{n:,}"
    label2 = "%s archives of 3 documents, -z vs without -z: processor" % f"{n:,}"
    label0 = "%s archives of 3 documents, -z vs unzip -p, 1 job: processor" % f"{n:,}"
    docs = args.docs or os.path.join(REPO, "tests", "data", "docs")
    if scanner_why:
        skipped(label, scanner_why)
        return
    if not all(os.path.isfile(os.path.join(docs, name)) for name in per_archive):
        skipped(label, "%s lacks one of %s" % (docs, ", ".join(per_archive)))
        return
    arch, flat = os.path.join(tmp, "archives"), os.path.join(tmp, "unpacked")
    os.mkdir(arch)
    os.mkdir(flat)
    bodies = [open(os.path.join(docs, name), "rb").read() for name in per_archive]
    for k in range(n):
        with zipfile.ZipFile(os.path.join(arch, "a%05d.zip" % k), "w", zipfile.ZIP_DEFLATED) as z:
            for name, body in zip(per_archive, bodies):
                z.writestr("in/" + name, body)
        for name, body in zip(per_archive, bodies):
            write(os.path.join(flat, "%05d-%s" % (k, name)), body)
    try:
        if shutil.which("unzip"):
            (c_z, _), (c_u, _) = best_times(
                Prog(prog + ["-z", arch], tmp, env_jobs(1), scanner_check(4 * n, 0)),
                Prog(["unzip", "-qq", "-p", os.path.join(arch, "*.zip")], tmp), args.runs, True, tmp)
            ratio_at_most(label0, c_z, c_u, 1.5)
        else:
            skipped(label0, "no unzip")
        (c_z, _), (c_f, _) = best_times(
            Prog(prog + ["-z", arch], tmp, env_jobs(), scanner_check(4 * n, 0)),
            Prog(prog + [flat], tmp, env_jobs(), scanner_check(3 * n, 0)), args.runs, True, tmp)
        ratio_at_most(label, c_z, c_f, 4.0)
        (c_z, _), (c_a, _) = best_times(
            Prog(prog + ["-z", arch], tmp, env_jobs(), scanner_check(4 * n, 0)),
            Prog(prog + [arch], tmp, env_jobs(), scanner_check(n, 0)), args.runs, True, tmp)
        ratio_at_most(label2, c_z, c_a, 15.0)
    except CheckFailed as x:
        row(label, "report wrong: %s" % x, False)


# The processor time that one check of an encrypted file may take, as a
# multiple of the floor's per file, for the kinds whose verifier is a few
# hashes; for those whose key is hashed over and over, in milliseconds of
# the rounds that the files here name (50,000 SHA-1 for standard
# encryption, 100,000 SHA-512 for agile).
KIND_FLOOR_TARGET = 3.0
KIND_MS_TARGET = {"ooxml-standard": 25.0, "ooxml-agile": 100.0}


def synthetic_files(tmp):
    """The files of the kinds that no tool here writes (XOR, CryptoAPI
    workbooks, CryptoAPI presentations), as the tests' verifier writer
    builds them; [] when the tests are not built."""
    test = os.path.join(os.path.abspath(BUILD), "tests", "crypto_test")
    if not os.path.exists(test):
        return []
    d = os.path.join(tmp, "synthetic")
    os.mkdir(d)
    env = dict(os.environ, ENCCHECK_KEEP_SYNTHETIC=d)
    subprocess.run([test, "--gtest_filter=SyntheticDocuments.*"], env=env, stdout=subprocess.DEVNULL,
                   check=True)
    return [os.path.join(d, n) for n in sorted(os.listdir(d))]


def kind_rows(args, prog, floor, docs, found, tmp):
    """A row for each kind of encryption: a folder of --kind-copies copies of
    the encrypted real documents of that kind and the synthetic ones, checks
    per second and processor time per check against the walk floor's."""
    found = dict(found)
    found.update(verdicts(prog, synthetic_files(tmp), tmp))
    by_kind = {}
    for p, (verdict, kind, _) in sorted(found.items()):
        if verdict == "encrypted":
            by_kind.setdefault(kind, []).append(p)
    for kind, originals in sorted(by_kind.items()):
        d = os.path.join(tmp, "kind-" + kind)
        n = replicate_docs(originals, d, args.kind_copies)
        label = "encrypted %s, %d files of %d: checks/s, processor" % (kind, n, len(originals))
        try:
            (c_e, w_e), (c_f, _) = best_times(
                Prog(prog + [d], tmp, env_jobs(), scanner_check(n, n)),
                Prog(floor + ["--walk", d], tmp), args.kind_runs, True, tmp)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)
            continue
        per = c_e / n * 1e3
        ratio = c_e / c_f
        if kind in KIND_MS_TARGET:
            target = KIND_MS_TARGET[kind]
            ok, goal = per <= target, "target <= %g ms" % target
        else:
            ok, goal = ratio <= KIND_FLOOR_TARGET, "target <= %gx floor" % KIND_FLOOR_TARGET
        row(label, "%8.0f /s %8.3f ms a check = %7.1fx floor  (%s)" % (n / w_e, per, ratio, goal), ok)


# The kinds whose check computes nothing: the regular documents of these
# extensions and the encrypted kinds but those whose key takes many rounds.
CHEAP_TARGET = 2.0
CHEAP_REGULAR = ("odt", "ods", "odp", "xls", "doc", "ppt", "xlsx", "docx")


def cheap_rows(args, prog, floor, docs, found, tmp):
    """A row for each cheap kind: --docs-copies copies of the regular real
    documents of one extension, or of the encrypted real and synthetic
    files of one kind whose check derives no key, checked at -j 1 against
    the walk floor, processor time (the default jobs' ratio beside, no
    target: the pool's share is not the check's)."""
    synthetic = os.path.join(tmp, "cheap")
    os.mkdir(synthetic)
    found = dict(found)
    found.update(verdicts(prog, synthetic_files(synthetic), tmp))
    groups = [("regular " + ext, "regular",
               [p for p, v in sorted(found.items()) if v[0] == "regular" and p.lower().endswith("." + ext)])
              for ext in CHEAP_REGULAR]
    by_kind = {}
    for p, (verdict, kind, _) in sorted(found.items()):
        if verdict == "encrypted" and kind not in KIND_MS_TARGET:
            by_kind.setdefault(kind, []).append(p)
    groups += [("encrypted " + kind, "encrypted", paths) for kind, paths in sorted(by_kind.items())]
    for name, verdict, originals in groups:
        label = "cheap: %s, %s files of %d, -j 1 vs walk" % (name, f"{args.docs_copies:,}", len(originals))
        if not originals:
            skipped(label, "no such file in %s" % docs)
            continue
        d = os.path.join(tmp, "cheap-" + name.replace(" ", "-"))
        n = replicate_docs(originals, d, args.docs_copies)
        check = scanner_check(n, n if verdict == "encrypted" else 0)
        walk = Prog(floor + ["--walk", d], tmp)
        try:
            (c_1, _), (c_f, _) = best_times(Prog(prog + ["-j", "1", d], tmp, env_jobs(), check), walk,
                                            args.kind_runs, True, tmp)
            (c_d, _), (c_g, _) = best_times(Prog(prog + [d], tmp, env_jobs(), check), walk,
                                            args.kind_runs, True, tmp)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)
            continue
        ratio = c_1 / c_f
        row(label, "%8.2f ms / %8.2f ms = %5.2fx  (target <= %gx; default jobs %.2fx)"
            % (c_1 * 1e3, c_f * 1e3, ratio, CHEAP_TARGET, c_d / c_g), ratio <= CHEAP_TARGET)


def cheap_alone(args, prog, floor, scanner_why, tmp):
    """The cheap kinds' rows by themselves (--only cheap)."""
    docs = args.docs or os.path.join(REPO, "tests", "data", "docs")
    if scanner_why or not os.path.isdir(docs):
        skipped("cheap kinds", scanner_why or "no folder %s (give one with --docs)" % docs)
        return
    cheap_rows(args, prog, floor, docs, verdicts(prog, documents_under(docs), tmp), tmp)


def agile_tree(root, regular, agile, files, every):
    """`files` documents in folders of 100, nine to a department: copies of
    `regular` round-robin, and one in `every` a copy of `agile` instead,
    spread through the tree. Returns the number of agile copies."""
    n = 0
    for k in range(files):
        d = os.path.join(root, "dept %d" % (k // 900), "part %d" % (k // 100 % 9))
        os.makedirs(d, exist_ok=True)
        if k % every == every // 2:
            p, n = agile[n % len(agile)], n + 1
        else:
            p = regular[k % len(regular)]
        shutil.copyfile(p, os.path.join(d, "%05d %s" % (k, os.path.basename(p))))
    return n


def best_of(progs, runs, tmp):
    """The fastest (processor, wall) seconds of `runs` runs of each Prog,
    taken in turns after a warm-up run each; the first timed run of each
    is checked. Raises CheckFailed."""
    best = [[float("inf")] * 2 for _ in progs]
    for p in progs:
        run_once(p.argv, p.cwd, p.env)
    for k in range(runs):
        for i, p in enumerate(progs):
            out = os.path.join(tmp, "report.txt") if k == 0 and p.check else None
            cpu, wall, status = run_once(p.argv, p.cwd, p.env, out)
            if out:
                with open(out, "rb") as f:
                    why = p.check(f.read(), status)
                if why:
                    raise CheckFailed(why)
            best[i] = [min(best[i][0], cpu), min(best[i][1], wall)]
    return best


def agile_rows(args, prog, floor, scanner_why, docs, found, tmp):
    """Key derivations on every core: trees of 8,100 documents with 100
    agile packages spread through them and of 2,400 with a fifth agile, at
    the default jobs against -j 1, on every core and pinned to two, with the
    walk floor beside. The default jobs' wall time at most 1.25 times the
    -j 1 processor time over the cores, its processor time at most 1.15
    times -j 1's."""
    regular = [p for p, v in sorted(found.items()) if v[0] == "regular"]
    agile = [p for p, v in sorted(found.items()) if v[:2] == ("encrypted", "ooxml-agile")]
    trees = [("8,100 documents, 100 agile", 8100, 81), ("2,400 documents, a fifth agile", 2400, 5)]
    pins = [((), len(os.sched_getaffinity(0)))]
    if shutil.which("taskset"):
        pins.append((["taskset", "-c", "0,1"], 2))
    for what, files, every in trees:
        label = "%s: default jobs" % what
        if scanner_why or not regular or not agile:
            skipped(label, scanner_why or "%s holds no regular or no agile document" % docs)
            continue
        d = os.path.join(tmp, "agile %d" % files)
        n = agile_tree(d, regular, agile, files, every)
        for pin, cores in pins:
            on = "%d cores" % cores + (", taskset" if pin else "")
            check = scanner_check(files)
            try:
                (c_d, w_d), (c_1, w_1), (c_f, w_f) = best_of(
                    [Prog(list(pin) + prog + [d], tmp, env_jobs(), check),
                     Prog(list(pin) + prog + ["-j", "1", d], tmp, env_jobs(), check),
                     Prog(list(pin) + floor + ["--walk", d], tmp)], args.agile_runs, tmp)
            except CheckFailed as x:
                row("%s, %s" % (label, on), "report wrong: %s" % x, False)
                continue
            print("%-62s -j 1 %6.2f s processor, floor %5.2f s wall, %5.2f s processor"
                  % ("%s (%d agile), %s" % (what, n, on), c_1, w_f, c_f), flush=True)
            ratio_at_most("  wall / (-j 1 processor / %d cores)" % cores, w_d, c_1 / cores, 1.25,
                          unit_ms=False)
            ratio_at_most("  processor / -j 1 processor", c_d, c_1, 1.15, unit_ms=False)


def pdf_table(folder):
    """The rows of that folder's kinds.tsv as {name: (verdict, revision)},
    the revision 0 when not encrypted; empty when it has no such table."""
    table = {}
    try:
        with open(os.path.join(folder, "kinds.tsv"), encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if line.startswith("#") or len(fields) < 6:
                    continue
                r = re.match(r"R (\d+),", fields[5])
                table[fields[0]] = (fields[1], int(r.group(1)) if r else 0)
    except OSError:
        pass
    return table


def pdf_rows(args, prog, floor, scanner_why, tmp, copies):
    """The PDFs of --pdfs that its kinds.tsv calls regular (all of them when
    it has no kinds.tsv; a file it does not list is in no row, since its
    verdict is not known) against the floor, at most twice its processor
    time: a PDF costs its head, its tail and, when the tail does not hold
    it, its cross-reference section, where the floor reads 4 KiB, and the
    parse of its trailer and cross-reference, inflated when it is a stream.
    Then the encrypted ones by revision, as 500 files each: revisions 2 to
    4, whose check of the empty password is up to 52 MD5 hashes and 20 RC4
    keys a key length, as rc4_pdf_row says; revision 5 (SHA-256) and
    revision 6 (slow by design) a file, with no target."""
    pdfs = args.pdfs or os.path.join(REPO, "tests", "data", "pdf")
    table = pdf_table(pdfs)
    encrypted = {n for n, (verdict, _) in table.items() if verdict != "regular"}
    unlisted = set()
    if table and os.path.isdir(pdfs):
        unlisted = {n for n in os.listdir(pdfs) if n not in table}
    label = "real %sPDFs as %s files, scanner vs walk: processor" % (
        "regular " if table else "", copies)
    real_files_row(args, prog, floor, scanner_why, tmp, label, pdfs, "--pdfs", {"pdf"}, "PDF",
                   2.0, leave_out=encrypted | unlisted)
    groups = [("revisions 2 to 4", {n for n in encrypted if table[n][1] in (2, 3, 4)}),
              ("revision 5", {n for n in encrypted if table[n][1] == 5}),
              ("revision 6", {n for n in encrypted if table[n][1] == 6})]
    for what, names in groups:
        label = "real encrypted PDFs, %s, as 500 files: processor" % what
        if scanner_why or not names:
            skipped(label, scanner_why or "no such PDF listed in %s" % pdfs)
            continue
        d = os.path.join(tmp, "pdf " + what)
        copied = []
        for k in range(500):
            sub = os.path.join(d, "part %02d" % (k // 100))
            os.makedirs(sub, exist_ok=True)
            copied.append(sorted(names)[k % len(names)])
            shutil.copyfile(os.path.join(pdfs, copied[-1]),
                            os.path.join(sub, "%04d %s" % (k, copied[-1])))
        if what == "revisions 2 to 4":
            r2 = sum(1 for n in copied if table[n][1] == 2)
            rc4_pdf_row(args, prog, floor, tmp, label, d, r2, len(copied) - r2)
            continue
        try:
            (c, _), _ = best_times(Prog(prog + [d], tmp, env_jobs(), scanner_check(500, 500)),
                                   Prog(floor + ["--walk", d], tmp), args.runs, True, tmp)
        except CheckFailed as x:
            row(label, "report wrong: %s" % x, False)
            continue
        print("%-62s %8.2f ms, %6.3f ms a file" % (label, c * 1000, c * 1000 / 500))


def rc4_pdf_row(args, prog, floor, tmp, label, folder, r2, r34):
    """The row of the PDFs of revisions 2 to 4 in `folder`, `r2` of
    revision 2 and `r34` of 3 or 4: the scanner's processor time against the
    floor's walk of the folder plus libgcrypt's bare loop of the same checks'
    hashes and keys (bench/pdf_try.cpp), at most 1.5 times their sum. The
    floor alone cannot bound it: the twenty RC4 keys of revisions 3 and 4
    cost about 18 µs a file by the library's key setup alone, three times
    the floor's open, read and close."""
    bare = os.path.join(os.path.dirname(floor[0]), "enccheck_pdf_try")
    if not os.path.exists(bare):
        skipped(label, "%s was not built" % bare)
        return
    n = r2 + r34
    try:
        (c, _), (c_f, _) = best_times(
            Prog(prog + [folder], tmp, env_jobs(), scanner_check(n, n)),
            Prog(floor + ["--walk", folder], tmp), args.runs, True, tmp)
    except CheckFailed as x:
        row(label, "report wrong: %s" % x, False)
        return
    c_b = min(run_once([bare, str(r2), str(r34)], tmp)[0] for _ in range(args.runs))
    r = c / (c_f + c_b)
    row(label, "%9.2f ms / %9.2f ms = %5.2f  (target <= 1.5; floor %.2f ms + bare loop %.2f ms, "
        "%.1fx the floor)" % (c * 1e3, (c_f + c_b) * 1e3, r, c_f * 1e3, c_b * 1e3, c / c_f),
        r <= 1.5)


def real_files_row(args, prog, floor, scanner_why, tmp, label, src, option, exts, what,
                   target, leave_out=()):
    """The row of the files of `src` whose extension is in `exts`, but those
    named in `leave_out`, copied to --docs-copies files: the scanner's
    processor time against the floor's walk, at most `target` times."""
    if scanner_why:
        skipped(label, scanner_why)
    elif not os.path.isdir(src):
        skipped(label, "no folder %s (give one with %s)" % (src, option))
    else:
        d = os.path.join(tmp, option.lstrip("-"))
        n = replicate_docs(documents_under(src, exts, leave_out), d, args.docs_copies)
        if n == 0:
            skipped(label, "%s holds no %s" % (src, what))
        else:
            try:
                (c_e, _), (c_f, _) = best_times(
                    Prog(prog + [d], tmp, env_jobs(), scanner_check(n)),
                    Prog(floor + ["--walk", d], tmp), args.runs, True, tmp)
                ratio_at_most(label, c_e, c_f, target)
            except CheckFailed as x:
                row(label, "report wrong: %s" % x, False)


def time_v(argv, cwd):
    """Wall seconds and peak resident kilobytes of one run, by /usr/bin/time
    -v, after a run that warms the page cache."""
    def once():
        out = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd, env=env_jobs(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, check=False).stderr
        fields = dict(line.strip().rsplit(": ", 1) for line in out.splitlines()
                      if ": " in line)
        wall = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
        seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
        return seconds, int(fields["Maximum resident set size (kbytes)"])
    once()
    return once()


def scale_rows(prog, tmp):
    def show(label, seconds, kb):
        print("%-62s %8.2f s, peak %7d KiB" % (label, seconds, kb), flush=True)

    d = os.path.join(tmp, "million")
    os.mkdir(d)
    kept = million_lines(d)
    seconds, kb = time_v(prog, d)
    show("1,000,000-line list: 375,000 names, 125,000 kept", seconds, kb)
    bound = 8 * 1024 + kept / 1024
    row("  its peak memory, default jobs", "%7d KiB  (target <= 8 MiB + %d KiB of kept names = %d KiB)"
        % (kb, kept / 1024, bound), kb <= bound)

    peaks = {}
    for count, encrypted in ((1000000, False), (100000, True), (1000000, True)):
        d = os.path.join(tmp, "kept%d%s" % (count, "e" if encrypted else "r"))
        os.mkdir(d)
        kept_names(d, count, encrypted)
        seconds, kb = time_v(prog, d)
        what = ("%s lines of one encrypted 201-byte name, all kept"
                if encrypted else "%s lines of one regular 201-byte name, none kept")
        show(what % f"{count:,}", seconds, kb)
        peaks[count, encrypted] = kb
    per_name = (peaks[1000000, True] - peaks[1000000, False]) * 1024 / 1000000
    print("%-62s %8.0f bytes" % ("peak memory per kept name of 201 bytes", per_name))

    hostile_rows(prog, tmp, show)
    report_rows(prog, tmp, show)
    many_folder_rows(prog, tmp, show)
    deep_tree_rows(prog, tmp, show)

    d = os.path.join(tmp, "compound")
    os.mkdir(d)
    with open(os.path.join(d, "big.xlsx"), "wb") as f:
        f.write(SIGNATURE)
        f.truncate(1 << 30)
        f.seek((1 << 30) - 100)
        f.write(MARKER)
    write(os.path.join(d, "tmp-list.txt"), b"big.xlsx\n")
    seconds, kb = time_v(prog, d)
    show("1 GiB compound file searched to the marker at its end", seconds, kb)


def report_rows(prog, tmp, show, records=1000000):
    """Wall time and peak memory of a sweep of a small folder --since a
    report of `records` lines, all of files gone since, which the re-sweep
    reads through record by record: within the sweep's own peak without
    --since plus 16 MiB for the window of records."""
    d = os.path.join(tmp, "since")
    os.makedirs(os.path.join(d, "t"))
    docs = os.path.join(REPO, "tests", "data", "docs")
    for name in ("plain.docx", "agile-oct.xlsx"):
        shutil.copy(os.path.join(docs, name), os.path.join(d, "t", name))
    with open(os.path.join(d, "old.jsonl"), "w", encoding="utf-8") as f:
        for k in range(records):
            p = "old/dept %d/year %d/doc %07d.docx" % (k % 4, k % 8, k)
            f.write(json.dumps({"path": p, "path_hex": p.encode().hex(), "verdict": "regular",
                                "kind": None, "password": None, "default_password": None,
                                "error": None, "size": 4199, "mtime": "2026-12-21T16:40:00Z",
                                "owner": "root"}, separators=(",", ":")) + "\n")
    _, base = time_v(prog + ["t"], d)
    seconds, kb = time_v(prog + ["--since", "old.jsonl", "t"], d)
    show("--since a %s-record report of files gone since" % f"{records:,}", seconds, kb)
    print("%-62s %8.2f us" % ("  a record of the report", seconds / records * 1e6))
    bound = base + 16 * 1024
    row("  its peak memory", "%7d KiB  (target <= %d KiB without --since + 16 MiB = %d KiB)"
        % (kb, base, bound), kb <= bound)


def many_folder_rows(prog, tmp, show):
    """Peak memory of walks of 20,000 and 200,000 folders (100 and 1,000
    folders two levels down in each of 200 folders, each holding a text
    file, one in 100 a document too), with the default jobs: what the walk
    holds grows with its look-ahead and the depth, not with the tree, so
    within 1 MiB of each other."""
    peaks = {}
    for count in (20000, 200000):
        d = os.path.join(tmp, "folders%d" % count)
        body = ooxml_package("xl/workbook.xml")
        documents = 0
        for k in range(count):
            leaf = os.path.join(d, "top %03d" % (k % 200), "mid %02d" % (k // 200 % 10),
                                "leaf %05d" % k)
            os.makedirs(leaf)
            write(os.path.join(leaf, "notes.txt"), b"notes\n")
            if k % 100 == 0:
                write(os.path.join(leaf, "book.xlsx"), body)
                documents += 1
        seconds, kb = time_v(prog + ["."], d)
        show("walk of %s folders, %d documents, default jobs" % (f"{count:,}", documents),
             seconds, kb)
        peaks[count] = kb
        shutil.rmtree(d)
    row("  peak memory of 200,000 folders' walk against 20,000's",
        "%7d KiB / %7d KiB  (target: within 1 MiB)" % (peaks[200000], peaks[20000]),
        peaks[200000] <= peaks[20000] + 1024)


def hostile_rows(prog, tmp, show, links=300):
    """Peak memory of a walk of `links` hard links to one hostile
    OpenDocument package and an encrypted one after them, at -j 1, the
    default jobs and -j 256: bounded buffers per check, so within 8 MiB
    and 1 MiB per job that can run at once."""
    d = os.path.join(tmp, "hostile")
    os.mkdir(d)
    size = hostile_odf(os.path.join(d, "h000.odt"))
    for k in range(1, links):
        os.link(os.path.join(d, "h000.odt"), os.path.join(d, "h%03d.odt" % k))
    docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "docs")
    shutil.copy(os.path.join(docs, "encrypted-lo.odt"), os.path.join(d, "z.odt"))
    report = subprocess.run(prog + ["-j", "8", "."], cwd=d, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False).stdout.decode()
    lines = report.splitlines()
    errors = sum(1 for l in lines if l.endswith("names no encryption in its first 4 MiB"))
    if errors != links or lines[-1:] != ["./z.odt: encrypted (odf)"]:
        row("hostile OpenDocument packages", "report wrong: %d of %d lines are the cap's error, "
            "the last is %r" % (errors, len(lines), lines[-1:]), False)
        return
    for label, jobs, flag in (("-j 1", 1, ["-j", "1"]), ("default jobs", 64, []),
                              ("-j 256", 256, ["-j", "256"])):
        seconds, kb = time_v(prog + flag + ["."], d)
        show("%d links to a %d MB hostile .odt, %s" % (links, size // 1000000, label),
             seconds, kb)
        bound = 8 * 1024 + 1024 * min(jobs, links + 1)
        row("  its peak memory", "%7d KiB  (target <= 8 MiB + 1 MiB per job = %d KiB)"
            % (kb, bound), kb <= bound)


def deep_chain(root, depth):
    """A chain of `depth` nested folders "d", each holding an empty x.xlsx,
    made a folder at a time relative to the one above (the paths pass the
    system's limit)."""
    os.mkdir(root)
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(depth):
        os.close(os.open("x.xlsx", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def deep_tree_rows(prog, tmp, show):
    """Wall time and peak memory of walks of chains of 1,250 and 5,000
    folders at -j 1, the default jobs and under 20 open files, beside find's
    walk of the same chain: a level costs the same whatever its depth, so
    within 3 times find's time and 32 MiB."""
    for depth in (1250, 5000):
        d = os.path.join(tmp, "deep%d" % depth)
        deep_chain(d, depth)
        find_s, find_kb = time_v(["find", ".", "-name", "*.xlsx"], d)
        show("find over a chain of %s folders" % f"{depth:,}", find_s, find_kb)
        for label, argv in (("-j 1", prog + ["-j", "1", "."]), ("default jobs", prog + ["."]),
                            ("ulimit -n 20", ["sh", "-c", 'ulimit -n 20 && exec "$0" .'] + prog)):
            seconds, kb = time_v(argv, d)
            show("walk of a chain of %s folders, %s" % (f"{depth:,}", label), seconds, kb)
            if depth == 5000:
                ratio_row("  its time against find's", "enccheck", seconds, "find",
                          max(find_s, 0.01), 3, False)
                row("  its peak memory", "%7d KiB  (target <= 32 MiB)" % kb, kb <= 32 * 1024)
        subprocess.run(["rm", "-rf", d], check=False)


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

    global BUILD
    BUILD = build = os.path.abspath(args.build)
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
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
