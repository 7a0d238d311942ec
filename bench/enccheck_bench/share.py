"""The share (latencyfs mounted over a folder) and the share rows."""
import os
import shutil
import stat
import subprocess
import tempfile
import time
from .common import (CheckFailed, Prog, REPO, best_of, best_times, classic_check, env_jobs,
    ratio_at_least, ratio_at_most, row, scanner_check, skipped, verdicts)
from .makers import agile_tree, doc_tree, documents_under, many_files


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
