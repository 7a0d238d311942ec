"""The walk rows: the scanner beside fd, find and the bare parallel reader."""
import os
import shutil
from .common import (CheckFailed, DOCUMENT_EXTS, Prog, env_jobs, lines_check, row, run_checked,
    run_once, scanner_check, skipped)
from .makers import deep_walk_tree, local_walk_tree, share_walk_tree, wide_walk_tree
from .share import Share, ShareError, share_unusable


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
            try:
                _, wall = run_checked(p, k == 0, tmp)
            except CheckFailed as x:
                raise CheckFailed("%s: %s" % (name, x))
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
