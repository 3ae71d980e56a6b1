#!/usr/bin/env python3
"""Section [0] of kx_bench's reports as the three Markdown tables of
docs/benchmarks.md (the reads, the correction list, the answer sizes).

    table_rows.py RESULTS_DIR      (the folder scripts/bench.sh wrote:
                                    native.txt and, when there, win32.txt)

One row per line of the section: the case, the build, the library's time,
the floor's, library - floor and the ratio, each "median [min .. max]"; for
the correction list also what its entries add, the row's library - floor
less that of the list of 0 in the same report (medians).
"""
import os
import re
import sys

LINE = re.compile(
    r"^    (?P<name>.+?)\s+library us (?P<lib>\S+ \[\S+ \.\. \S+\])\s+floor us (?P<floor>\S+ \[\S+ \.\. \S+\])"
    r"\s+ratio (?P<ratio>\S+ \[\S+ \.\. \S+\])(?:\s+library-floor us (?P<extra>\S+ \[\S+ \.\. \S+\]))?")
FIGURE = re.compile(r"(\S+) \[(\S+) \.\. (\S+)\]")


def figure(text, unit_ms):
    """ "median [min .. max]" in µs, or in ms under Wine."""
    median, low, high = (float(v) for v in FIGURE.match(text).groups())
    if unit_ms:
        return "%.2f ms [%.2f .. %.2f]" % (median / 1000, low / 1000, high / 1000)
    if median >= 2000:
        return "%.2f ms [%.2f .. %.2f]" % (median / 1000, low / 1000, high / 1000)
    return "%.0f µs [%.0f .. %.0f]" % (median, low, high)


def ratio(text):
    median, low, high = (float(v) for v in FIGURE.match(text).groups())
    return "%.2f [%.2f .. %.2f]" % (median, low, high)


def median_us(text):
    return float(FIGURE.match(text).group(1))


def rows(path, build, unit_ms):
    out = []
    in_section = False
    list_base = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("[0]"):
                in_section = True
                continue
            if in_section and line.startswith("["):
                break
            m = LINE.match(line.rstrip("\n")) if in_section else None
            if not m:
                continue
            extra = m.group("extra")
            cells = [m.group("name"), build, figure(m.group("lib"), unit_ms),
                     figure(m.group("floor"), unit_ms),
                     figure(extra, unit_ms) if extra else "",
                     ratio(m.group("ratio"))]
            if m.group("name").startswith("plain, list of") and extra:
                if m.group("name") == "plain, list of 0":
                    list_base = median_us(extra)
                if list_base is not None:
                    added = median_us(extra) - list_base
                    cells.append("%.2f ms" % (added / 1000) if unit_ms or abs(added) >= 2000
                                 else "%.0f µs" % added)
            out.append(cells)
    return out


READS = {
    "plain, types 1-2 none, 3": "plain (types 1, 2: no reader; 3: the card)",
    "encryption-machine, 1 none": "encryption-machine (type 1: no reader; 2: two steps)",
    "port refuses (-39972)": "port refuses (-39972)",
}


def tables(all_rows):
    """The three tables of docs/benchmarks.md: the reads, the correction list,
    the answer sizes."""
    reads, lists, answers = [], [], []
    for row in all_rows:
        name = row[0]
        if name.startswith("plain, list of "):
            lists.append([name[len("plain, list of "):]] + row[1:])
        elif re.match(r"encryption-machine, \d+ KB$", name):
            answers.append([name[len("encryption-machine, "):]] + row[1:])
        else:
            reads.append([READS.get(name, name)] + [c or "–" for c in row[1:]])

    def table(header, rows):
        lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        return lines + ["| " + " | ".join(r) + " |" for r in rows]

    cells = ["build", "library", "floor", "library − floor", "ratio"]
    return (table(["read"] + cells, reads) + ["", "The correction list (the plain read; "
            "the floor also reads the list):", ""] +
            table(["entries"] + cells + ["added by the entries"], lists) +
            ["", "The answer of the service (the encryption-machine read):", ""] +
            table(["answer"] + cells, answers))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    all_rows = []
    for name, build, unit_ms in (("native.txt", "Linux", False),
                                 ("win32.txt", "Windows under Wine", True)):
        path = os.path.join(sys.argv[1], name)
        if os.path.exists(path):
            all_rows += rows(path, build, unit_ms)
    if not all_rows:
        sys.stderr.write("table_rows.py: no section [0] in %s\n" % sys.argv[1])
        return 1
    print("\n".join(tables(all_rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
