"""What the benchmark's rows share: running and timing programs, checking their reports, printing rows."""
import json
import os
import re
import subprocess
import sys
import tempfile
import time


MARKER = "".join(c + "\0" for c in "Encrypt")[:-1].encode("latin-1")
SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")
# The repository: bench/enccheck_bench/ is two folders down.
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MIB = 1024 * 1024


def document_extensions():
    """The extensions a walk checks by default, read from the table of
    formats in the program's source, so that the two never drift apart:
    each row's quoted extensions, lowercase words between spaces."""
    path = os.path.join(REPO, "src", "formats", "core", "extensions.h")
    with open(path, encoding="utf-8") as f:
        source = f.read()
    table = re.search(r"FormatNames format_names\[\] = \{(.*?)\n\};", source, re.S)
    rows = re.findall(r'\{"[^"]*", "[^"]*",\s*((?:"[a-z0-9 ]*"\s*)+)\}', table.group(1)) if table else []
    if not rows:
        sys.exit("bench: no table of formats in " + path)
    return {ext for row in rows for ext in "".join(re.findall(r'"([a-z0-9 ]*)"', row)).split()}


DOCUMENT_EXTS = document_extensions()


# Set by row when a row misses its target; main's exit status.
failed = False
# The build folder, set by main.
BUILD = "build"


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
    best_a, best_b = in_turns([a, b], runs, warm, tmp)
    return tuple(best_a), tuple(best_b)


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


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def verdicts(prog, paths, tmp):
    """{path: (verdict, kind, password)} of the program's --json report on
    `paths`."""
    out = subprocess.run(prog + ["--json"] + paths, cwd=tmp, stdout=subprocess.PIPE).stdout
    found = {}
    for line in out.decode("utf-8").splitlines():
        o = json.loads(line)
        found[o["path"]] = (o["verdict"], o["kind"], o["password"])
    return found


def lines_check(files):
    """A check of a list of paths, one per line, as fd and find print."""
    def check(report, status):
        n = report.count(b"\n")
        if status != 0 or n != files:
            return "exit %d; %d lines for %d files" % (status, n, files)
        return None
    return check


def best_of(progs, runs, tmp):
    """The fastest (processor, wall) seconds of `runs` runs of each Prog,
    taken in turns after a warm-up run each; the first timed run of each
    is checked. Raises CheckFailed."""
    return in_turns(progs, runs, True, tmp)


def in_turns(progs, runs, warm, tmp):
    """The fastest [processor, wall] seconds of `runs` runs of each Prog,
    taken in turns (after a warm-up run each when `warm`); the first timed
    run of each is checked. Raises CheckFailed."""
    best = [[float("inf")] * 2 for _ in progs]
    if warm:
        for p in progs:
            run_once(p.argv, p.cwd, p.env)
    for k in range(runs):
        for i, p in enumerate(progs):
            cpu, wall = run_checked(p, k == 0, tmp)
            best[i] = [min(best[i][0], cpu), min(best[i][1], wall)]
    return best


def run_checked(p, check, tmp):
    """The (processor, wall) seconds of one run of Prog `p`, its report
    checked when `check` and `p` has a check. Raises CheckFailed."""
    out = os.path.join(tmp, "report.txt") if check and p.check else None
    cpu, wall, status = run_once(p.argv, p.cwd, p.env, out)
    if out:
        with open(out, "rb") as f:
            why = p.check(f.read(), status)
        if why:
            raise CheckFailed(why)
    return cpu, wall
