#!/usr/bin/env python3
# Lists the functions of the C++ sources longer than a number of lines.
"""Usage: tools/long_functions.py [FOLDER] [LINES]

Prints "LINES FILE:LINE SIGNATURE" for each function in the .cpp and .h files
under FOLDER (default src) that is over LINES lines (default 80), from its
signature's first line to its closing brace, and exits 1 when there is one.
It reads this project's layout: a function's body opens with a brace alone on
its line, at the indentation of its signature, and closes with one there.
Example: tools/long_functions.py src 80
"""
import os
import re
import sys

CONTROL = re.compile(r'\s*(if|for|while|switch|else|do|try|catch|namespace|struct|class|enum|union)\b')


def signature_start(lines, brace, indent):
    """The index of the first line of the signature before lines[brace]."""
    at_indent = re.compile('^' + indent + r'[^\s:,]')
    j = brace - 1
    while j >= 0 and not at_indent.match(lines[j]):
        j -= 1
    return j


def long_functions(path, limit):
    """Yields (lines, line number, signature) of each function over limit."""
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    for i, line in enumerate(lines):
        m = re.fullmatch(r'(\t*)\{', line)
        if not m:
            continue
        indent = m.group(1)
        j = signature_start(lines, i, indent)
        if j < 0 or CONTROL.match(lines[j]) or '(' not in ''.join(lines[j:i]):
            continue
        k = i + 1
        while k < len(lines) and not lines[k].startswith(indent + '}'):
            k += 1
        if k - j + 1 > limit:
            yield k - j + 1, j + 1, lines[j].strip()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'src'
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 80
    found = False
    for root, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(root, name)
                for n, at, signature in long_functions(path, limit):
                    print(f'{n:4d} {path}:{at} {signature}')
                    found = True
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
