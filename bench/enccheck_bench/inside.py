"""The rows of -z, documents inside ZIP archives."""
import os
import shutil
import zipfile
from .common import (CheckFailed, Prog, REPO, best_times, env_jobs, ratio_at_most, row,
    scanner_check, skipped, write)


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
