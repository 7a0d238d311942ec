"""The rows of the password bank: one try beside libgcrypt's bare loop, and sweeps of a bank."""
import os
import shutil
import subprocess
from .common import REPO, env_jobs, ratio_at_most, row, run_once, skipped, write


def bank_row(build):
    """One try of a password bank beside libgcrypt's bare loop of its rounds,
    timed by bench/bank_try.cpp in one run."""
    out = subprocess.run([os.path.join(build, "bench", "enccheck_bank_try"), "--seconds"],
                         capture_output=True, text=True, check=True).stdout.split()
    tried, bare = float(out[0]), float(out[1])
    row("one agile try vs libgcrypt's bare loop (100,000 SHA-512)",
        "%9.2f ms / %9.2f ms = %5.2f  (target <= 1.15)" % (tried * 1e3, bare * 1e3, tried / bare),
        tried / bare <= 1.15)


def batched_rows(build):
    """The bank's tries on an agile package, a WinZip AES-256 entry and an
    OpenDocument entry of 100,000 rounds, a batch of words at a time in the
    vector unit, beside libgcrypt's one word at a time in the same run
    (bench/bank_try.cpp --batched): tries per core-second, one thread."""
    out = subprocess.run([os.path.join(build, "bench", "enccheck_bank_try"), "--batched"],
                         capture_output=True, text=True, check=True).stdout.split()
    agile, bare, zip_try, zip_bare, zip_block, odf, odf_bare = (float(v) for v in out[:7])
    unit = out[7]
    # Targets by unit, agile then WinZip: without a vector unit the bank
    # keeps libgcrypt's one word at a time (within bank_row's 1.15x); AVX2
    # has no 64-bit rotation, which SHA-512 spends most of its work on.
    agile_target, zip_target, odf_target = {"avx512": (3.0, 10.0, 3.0),
                                            "avx2": (1.2, 4.0, 1.2)}.get(unit, (0.87, 0.87, 0.87))
    row("agile tries per core-second, batched (%s) vs bare loop" % unit,
        "%9.0f / %9.0f = %5.2fx  (target >= %g)" % (1 / agile, 1 / bare, bare / agile, agile_target),
        bare / agile >= agile_target)
    row("WinZip AES-256 tries per core-second, batched (%s)" % unit,
        "%9.0f / %9.0f = %5.2fx  (target >= %g; libgcrypt's one block %.0f)"
        % (1 / zip_try, 1 / zip_bare, zip_bare / zip_try, zip_target, 1 / zip_block),
        zip_bare / zip_try >= zip_target)
    row("OpenDocument tries per core-second, batched (%s)" % unit,
        "%9.1f / %9.1f = %5.2fx  (target >= %g)" % (1 / odf, 1 / odf_bare, odf_bare / odf, odf_target),
        odf_bare / odf >= odf_target)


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


def bank_sweep(prog, bank, folder, tmp, label, line_end, files, what):
    """Sweeps `folder` with `bank` at the default jobs: its (processor,
    wall) seconds when status 1 and `files` lines of the report end with
    `line_end`, else None after a failed row `label` that says `what` was
    counted."""
    report = os.path.join(tmp, "bank report.txt")
    cpu, wall, status = run_once(prog + ["--passwords", bank, folder], tmp, env_jobs(), report)
    with open(report, "rb") as f:
        found = f.read().count(line_end)
    if status != 1 or found != files:
        row(label, "report wrong: %d of %d %s, status %d" % (found, files, what, status), False)
        return None
    return cpu, wall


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
    swept = bank_sweep(prog, bank, d, tmp, label, b": encrypted (ooxml-agile)\n", args.bank_files, "required")
    if swept is None:
        return
    cpu, wall = swept
    work = args.bank_files * 100 * bare
    print("%-62s %6.2f s wall, %7.2f s processor; bare loops %7.2f s, %d cores"
          % (label, wall, cpu, work, cores), flush=True)
    ratio_at_most("  processor / bare loops", cpu, work, 1.15, unit_ms=False)
    ratio_at_most("  wall / (bare loops / %d cores)" % cores, wall, work / cores, 1.25, unit_ms=False)

    label = "bank of 100 over %d copies of one agile workbook" % args.bank_files
    swept = bank_sweep(prog, bank, same, tmp, label, b"opens with password 100 of the bank)\n",
                       args.bank_files, "known")
    if swept is None:
        return
    cpu, wall = swept
    # One file's 100 derivations, and each file's default password, which
    # is not the bank's and is not kept.
    once = (100 + args.bank_files) * bare
    print("%-62s %6.2f s wall, %7.2f s processor; 100 + %d bare loops %5.2f s"
          % (label, wall, cpu, args.bank_files, once), flush=True)
    ratio_at_most("  processor / (100 + files) bare loops", cpu, once, 1.5, unit_ms=False)
