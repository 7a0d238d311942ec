"""The rows of each kind of encryption and of the cheap kinds."""
import os
import subprocess
from . import common
from .common import (CheckFailed, Prog, REPO, best_times, env_jobs, row, scanner_check,
    skipped, verdicts)
from .makers import documents_under, replicate_docs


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
    test = os.path.join(os.path.abspath(common.BUILD), "tests", "crypto_test")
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
