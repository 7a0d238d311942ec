"""The rows of the real PDFs, regular and encrypted by revision."""
import os
import re
import shutil
from .common import (CheckFailed, Prog, REPO, best_times, env_jobs, ratio_at_most, row, run_once,
    scanner_check, skipped)
from .makers import documents_under, replicate_docs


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
