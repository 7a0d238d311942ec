"""The rows of trees with agile packages spread through them: key derivations on every core."""
import os
import shutil
from .common import (CheckFailed, Prog, best_of, env_jobs, ratio_at_most, row, scanner_check,
    skipped)
from .makers import agile_tree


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
