#!/usr/bin/env python3
"""Both integration guides list every outcome code and message of the library.

    check_guide_codes.py SOURCE_DIR

The codes that must be listed:
  - api/kxcard.h: every negative number in the header (its comments name the
    return codes; the header has no other negative numbers);
  - the English guide, the integrator reference: every Markdown table whose
    first column is headed `code` (the outcomes and the exchange codes): the
    numbers in the first cell of each row.
A number counts as negative when a hyphen or a minus sign (U+2212) stands
before it, with at most one space between ("exchange code − 40000" is -40000).

A guide lists a code when the code is among the numbers, read the same way,
of the first cells of its tables whose first column is headed `code` or
`代码`. Each guide must list every code above, and both guides the same codes.
The Chinese messages of the English guide's outcome table (column `Message`,
the text before a `<placeholder>`) must appear in both guides.
"""
import re
import sys
from pathlib import Path

NUMBER = re.compile(r"(?:([-\u2212]) ?)?(?<![0-9])([0-9]+)")
CJK = re.compile(r"[\u4e00-\u9fff]")
GUIDES = ("docs/integration-guide.md", "docs/integration-guide.zh-CN.md")


def numbers(text):
    return {-int(digits) if sign else int(digits) for sign, digits in NUMBER.findall(text)}


def tables(text):
    """Each Markdown table as a list of rows, a row as a list of cells (the
    separator row left out)."""
    found, rows = [], []
    for line in text.splitlines() + [""]:
        line = line.strip()
        if line.startswith("|"):
            cells = [cell.strip() for cell in line.strip("|").split("|")]
            if not all(re.fullmatch(r":?-+:?", cell) for cell in cells):
                rows.append(cells)
        elif rows:
            found.append(rows)
            rows = []
    return found


def code_tables(text, headings):
    return [t for t in tables(text) if t[0][0] in headings]


def first_cell_codes(text, headings):
    return set().union(*(numbers(row[0]) for t in code_tables(text, headings) for row in t[1:]))


def main():
    root = Path(sys.argv[1])
    header = (root / "api/kxcard.h").read_text(encoding="utf-8")
    reference = (root / GUIDES[0]).read_text(encoding="utf-8")

    required = {n for n in numbers(header) if n < 0} | first_cell_codes(reference, {"code"})
    messages = set()
    for t in code_tables(reference, {"code"}):
        if "Message" in t[0]:
            column = t[0].index("Message")
            for row in t[1:]:
                if len(row) > column and CJK.search(row[column]):
                    messages.add(row[column].split("<")[0].strip())
    if not required or not messages:
        print(f"no outcome codes or messages found in {GUIDES[0]} and api/kxcard.h")
        return 1
    print("codes:", " ".join(str(n) for n in sorted(required)))

    failed = False
    listed = {}
    for guide in GUIDES:
        text = (root / guide).read_text(encoding="utf-8")
        listed[guide] = first_cell_codes(text, {"code", "代码"})
        missing = sorted(required - listed[guide])
        if missing:
            failed = True
            print(f"{guide} lacks the codes", " ".join(map(str, missing)))
        for message in sorted(messages):
            if message not in text:
                failed = True
                print(f"{guide} lacks the message {message}")
    english, chinese = (listed[g] for g in GUIDES)
    if english != chinese:
        failed = True
        print("the guides list different codes:",
              f"only in {GUIDES[0]}:", sorted(english - chinese),
              f"only in {GUIDES[1]}:", sorted(chinese - english))
    print("FAIL" if failed else "both guides list every code and message")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
