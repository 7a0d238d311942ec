"""The scale rows: wall time and peak memory by /usr/bin/time -v."""
import json
import os
import shutil
import subprocess
from .common import MARKER, REPO, SIGNATURE, env_jobs, ratio_row, row, write
from .makers import deep_chain, hostile_odf, kept_names, million_lines, ooxml_package


def time_v(argv, cwd):
    """Wall seconds and peak resident kilobytes of one run, by /usr/bin/time
    -v, after a run that warms the page cache."""
    def once():
        out = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd, env=env_jobs(),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, check=False).stderr
        fields = dict(line.strip().rsplit(": ", 1) for line in out.splitlines()
                      if ": " in line)
        wall = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
        seconds = sum(float(x) * 60 ** i for i, x in enumerate(reversed(wall)))
        return seconds, int(fields["Maximum resident set size (kbytes)"])
    once()
    return once()


def scale_rows(prog, tmp):
    def show(label, seconds, kb):
        print("%-62s %8.2f s, peak %7d KiB" % (label, seconds, kb), flush=True)

    d = os.path.join(tmp, "million")
    os.mkdir(d)
    kept = million_lines(d)
    seconds, kb = time_v(prog, d)
    show("1,000,000-line list: 375,000 names, 125,000 kept", seconds, kb)
    bound = 8 * 1024 + kept / 1024
    row("  its peak memory, default jobs", "%7d KiB  (target <= 8 MiB + %d KiB of kept names = %d KiB)"
        % (kb, kept / 1024, bound), kb <= bound)

    peaks = {}
    for count, encrypted in ((1000000, False), (100000, True), (1000000, True)):
        d = os.path.join(tmp, "kept%d%s" % (count, "e" if encrypted else "r"))
        os.mkdir(d)
        kept_names(d, count, encrypted)
        seconds, kb = time_v(prog, d)
        what = ("%s lines of one encrypted 201-byte name, all kept"
                if encrypted else "%s lines of one regular 201-byte name, none kept")
        show(what % f"{count:,}", seconds, kb)
        peaks[count, encrypted] = kb
    per_name = (peaks[1000000, True] - peaks[1000000, False]) * 1024 / 1000000
    print("%-62s %8.0f bytes" % ("peak memory per kept name of 201 bytes", per_name))

    hostile_rows(prog, tmp, show)
    report_rows(prog, tmp, show)
    many_folder_rows(prog, tmp, show)
    deep_tree_rows(prog, tmp, show)

    d = os.path.join(tmp, "compound")
    os.mkdir(d)
    with open(os.path.join(d, "big.xlsx"), "wb") as f:
        f.write(SIGNATURE)
        f.truncate(1 << 30)
        f.seek((1 << 30) - 100)
        f.write(MARKER)
    write(os.path.join(d, "tmp-list.txt"), b"big.xlsx\n")
    seconds, kb = time_v(prog, d)
    show("1 GiB compound file searched to the marker at its end", seconds, kb)


def report_rows(prog, tmp, show, records=1000000):
    """Wall time and peak memory of a sweep of a small folder --since a
    report of `records` lines, all of files gone since, which the re-sweep
    reads through record by record: within the sweep's own peak without
    --since plus 16 MiB for the window of records."""
    d = os.path.join(tmp, "since")
    os.makedirs(os.path.join(d, "t"))
    docs = os.path.join(REPO, "tests", "data", "docs")
    for name in ("plain.docx", "agile-oct.xlsx"):
        shutil.copy(os.path.join(docs, name), os.path.join(d, "t", name))
    with open(os.path.join(d, "old.jsonl"), "w", encoding="utf-8") as f:
        for k in range(records):
            p = "old/dept %d/year %d/doc %07d.docx" % (k % 4, k % 8, k)
            f.write(json.dumps({"path": p, "path_hex": p.encode().hex(), "verdict": "regular",
                                "kind": None, "password": None, "default_password": None,
                                "error": None, "size": 4199, "mtime": "2026-12-21T16:40:00Z",
                                "owner": "root"}, separators=(",", ":")) + "\n")
    _, base = time_v(prog + ["t"], d)
    seconds, kb = time_v(prog + ["--since", "old.jsonl", "t"], d)
    show("--since a %s-record report of files gone since" % f"{records:,}", seconds, kb)
    print("%-62s %8.2f us" % ("  a record of the report", seconds / records * 1e6))
    bound = base + 16 * 1024
    row("  its peak memory", "%7d KiB  (target <= %d KiB without --since + 16 MiB = %d KiB)"
        % (kb, base, bound), kb <= bound)


def many_folder_rows(prog, tmp, show):
    """Peak memory of walks of 20,000 and 200,000 folders (100 and 1,000
    folders two levels down in each of 200 folders, each holding a text
    file, one in 100 a document too), with the default jobs: what the walk
    holds grows with its look-ahead and the depth, not with the tree, so
    within 1 MiB of each other."""
    peaks = {}
    for count in (20000, 200000):
        d = os.path.join(tmp, "folders%d" % count)
        body = ooxml_package("xl/workbook.xml")
        documents = 0
        for k in range(count):
            leaf = os.path.join(d, "top %03d" % (k % 200), "mid %02d" % (k // 200 % 10),
                                "leaf %05d" % k)
            os.makedirs(leaf)
            write(os.path.join(leaf, "notes.txt"), b"notes\n")
            if k % 100 == 0:
                write(os.path.join(leaf, "book.xlsx"), body)
                documents += 1
        seconds, kb = time_v(prog + ["."], d)
        show("walk of %s folders, %d documents, default jobs" % (f"{count:,}", documents),
             seconds, kb)
        peaks[count] = kb
        shutil.rmtree(d)
    row("  peak memory of 200,000 folders' walk against 20,000's",
        "%7d KiB / %7d KiB  (target: within 1 MiB)" % (peaks[200000], peaks[20000]),
        peaks[200000] <= peaks[20000] + 1024)


def hostile_rows(prog, tmp, show, links=300):
    """Peak memory of a walk of `links` hard links to one hostile
    OpenDocument package and an encrypted one after them, at -j 1, the
    default jobs and -j 256: bounded buffers per check, so within 8 MiB
    and 1 MiB per job that can run at once."""
    d = os.path.join(tmp, "hostile")
    os.mkdir(d)
    size = hostile_odf(os.path.join(d, "h000.odt"))
    for k in range(1, links):
        os.link(os.path.join(d, "h000.odt"), os.path.join(d, "h%03d.odt" % k))
    docs = os.path.join(REPO, "tests", "data", "docs")
    shutil.copy(os.path.join(docs, "encrypted-lo.odt"), os.path.join(d, "z.odt"))
    report = subprocess.run(prog + ["-j", "8", "."], cwd=d, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False).stdout.decode()
    lines = report.splitlines()
    errors = sum(1 for l in lines if l.endswith("names no encryption in its first 4 MiB"))
    if errors != links or lines[-1:] != ["./z.odt: encrypted (odf)"]:
        row("hostile OpenDocument packages", "report wrong: %d of %d lines are the cap's error, "
            "the last is %r" % (errors, len(lines), lines[-1:]), False)
        return
    for label, jobs, flag in (("-j 1", 1, ["-j", "1"]), ("default jobs", 64, []),
                              ("-j 256", 256, ["-j", "256"])):
        seconds, kb = time_v(prog + flag + ["."], d)
        show("%d links to a %d MB hostile .odt, %s" % (links, size // 1000000, label),
             seconds, kb)
        bound = 8 * 1024 + 1024 * min(jobs, links + 1)
        row("  its peak memory", "%7d KiB  (target <= 8 MiB + 1 MiB per job = %d KiB)"
            % (kb, bound), kb <= bound)


def deep_tree_rows(prog, tmp, show):
    """Wall time and peak memory of walks of chains of 1,250 and 5,000
    folders at -j 1, the default jobs and under 20 open files, beside find's
    walk of the same chain: a level costs the same whatever its depth, so
    within 3 times find's time and 32 MiB."""
    for depth in (1250, 5000):
        d = os.path.join(tmp, "deep%d" % depth)
        deep_chain(d, depth)
        find_s, find_kb = time_v(["find", ".", "-name", "*.xlsx"], d)
        show("find over a chain of %s folders" % f"{depth:,}", find_s, find_kb)
        for label, argv in (("-j 1", prog + ["-j", "1", "."]), ("default jobs", prog + ["."]),
                            ("ulimit -n 20", ["sh", "-c", 'ulimit -n 20 && exec "$0" .'] + prog)):
            seconds, kb = time_v(argv, d)
            show("walk of a chain of %s folders, %s" % (f"{depth:,}", label), seconds, kb)
            if depth == 5000:
                ratio_row("  its time against find's", "enccheck", seconds, "find",
                          max(find_s, 0.01), 3, False)
                row("  its peak memory", "%7d KiB  (target <= 32 MiB)" % kb, kb <= 32 * 1024)
        subprocess.run(["rm", "-rf", d], check=False)
