"""The re-sweep rows: a sweep --since a full sweep's report, on shares."""
import os
import shutil
from .common import (CheckFailed, Prog, best_times, env_jobs, json_check, ratio_row, row,
    run_once, scanner_check, skipped)
from .makers import doc_tree
from .share import Share, ShareError, share_unusable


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
