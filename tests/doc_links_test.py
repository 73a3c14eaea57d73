#!/usr/bin/env python3
"""Fails when a relative link or an anchor in the given Markdown files points at nothing.

A link's file is taken relative to the file that holds it; an anchor (#name) must be
the slug of a heading in the file it names, made as GitHub makes it. Links to other
sites, and anything inside code, are left alone.
Usage: tests/doc_links_test.py README.md docs/*.md
"""

import collections
import pathlib
import re
import sys
import urllib.parse

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose(text):
    """The text without fenced code blocks and code spans, lines kept in place."""
    lines, fence = [], None
    for line in text.splitlines():
        marker = re.match(r"^ {0,3}(`{3,}|~{3,})", line)
        if fence is None and marker:
            fence = marker.group(1)
            lines.append("")
        elif fence is not None:
            if line.strip().startswith(fence[0] * len(fence)):
                fence = None
            lines.append("")
        else:
            lines.append(re.sub(r"(`+)(?:(?!\1).)+?\1", "", line))
    return lines


def slugs(path):
    """The anchors GitHub gives the headings of a Markdown file."""
    seen = collections.Counter()
    found = set()
    for line in prose(path.read_text(encoding="utf-8")):
        heading = HEADING.match(line)
        if not heading:
            continue
        title = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading.group(2))
        slug = re.sub(r"[^\w\- ]", "", title.strip().lower()).replace(" ", "-")
        found.add(slug if seen[slug] == 0 else f"{slug}-{seen[slug]}")
        seen[slug] += 1
    return found


def main(files):
    broken = []
    for name in files:
        source = pathlib.Path(name)
        for number, line in enumerate(prose(source.read_text(encoding="utf-8")), 1):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                    continue  # another site, or mail
                path, _, anchor = urllib.parse.unquote(target).partition("#")
                where = source if not path else source.parent / path
                if not where.exists():
                    broken.append(f"{source}:{number}: {target}: no such file")
                elif anchor and where.suffix == ".md" and anchor not in slugs(where):
                    broken.append(f"{source}:{number}: {target}: no heading makes #{anchor}")
                elif anchor and where.suffix != ".md":
                    broken.append(f"{source}:{number}: {target}: an anchor into no Markdown file")
    for finding in broken:
        print(f"doc_links_test: FAIL: {finding}")
    if not broken:
        print(f"doc_links_test: PASS: every relative link and anchor of {len(files)} files")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) if len(sys.argv) > 1 else "usage: doc_links_test.py FILE.md...")
