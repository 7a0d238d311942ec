"""The local rows: classic runs, junk lines, a big file, the real documents and the rows they lead to."""
import os
from .agile import agile_rows
from .common import (CheckFailed, Prog, REPO, best_times, classic_check, env_jobs, ratio_at_most,
    row, scanner_check, skipped, verdicts)
from .inside import inside_rows
from .kinds import cheap_rows, kind_rows
from .makers import documents_under, junk_lines, many_files, one_file, replicate_docs
from .pdf import pdf_rows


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
