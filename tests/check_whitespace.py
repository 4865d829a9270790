#!/usr/bin/python3
"""The tree's files keep the whitespace rules of its .editorconfig: line ends, a line end
at the end, no blanks at line ends, no tab in an indentation of spaces, UTF-8 text.

    check_whitespace.py <source root>

The files are those git tracks when the root is a clone's top, else every file outside
.git and build*/.
Exit status 1 names each fault, 77 (skipped) without python3-editorconfig.
"""
import os
import subprocess
import sys

try:
    import editorconfig
except ImportError:
    print("skipped: python3-editorconfig is not installed")
    sys.exit(77)

# Lines named per file and rule; a file with more faults is one to fix as a whole.
MAX_LINES_SHOWN = 5


def git(root, *args):
    return subprocess.run(["git", "-C", root, *args], capture_output=True, check=True).stdout


def tree_files(root):
    try:
        # Only a clone's own top: a folder inside one would list what the clone tracks there.
        if os.path.realpath(git(root, "rev-parse", "--show-toplevel").decode().strip()) != root:
            raise OSError("not the top of a clone")
        listing = git(root, "ls-files", "-z")
        names = [name for name in listing.decode("utf-8", "surrogateescape").split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d != ".git" and not (folder == root and d.startswith("build")))
            names += [os.path.relpath(os.path.join(folder, f), root) for f in sorted(files)]
    # A tracked file that is gone from the working tree is not this check's business.
    return [name for name in names if os.path.isfile(os.path.join(root, name))]


def line_faults(lines, test):
    return [number for number, line in enumerate(lines, 1) if test(line)]


def faults_of(path, props):
    with open(path, "rb") as f:
        data = f.read()
    found = []
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()
    if props.get("end_of_line") == "lf":
        found.append(("a carriage return (line ends are LF)", line_faults(lines, lambda l: b"\r" in l)))
    if props.get("trim_trailing_whitespace") == "true":
        found.append(("blanks at the line end", line_faults(lines, lambda l: l.rstrip(b"\r").endswith((b" ", b"\t")))))
    if props.get("indent_style") == "space":
        tab_indent = lambda l: b"\t" in l[: len(l) - len(l.lstrip(b" \t"))]
        found.append(("a tab in the indentation (indent with spaces)", line_faults(lines, tab_indent)))
    if props.get("insert_final_newline") == "true" and data and not data.endswith(b"\n"):
        found.append(("no line end at the end of the file", [len(lines)]))
    if props.get("charset") == "utf-8":
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as e:
            found.append(("bytes that are not UTF-8", [data.count(b"\n", 0, e.start) + 1]))
    return [(what, numbers) for what, numbers in found if numbers]


def main():
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    checked = 0
    faulty = 0
    for name in tree_files(root):
        path = os.path.join(root, name)
        props = editorconfig.get_properties(path)
        checked += 1
        faults = faults_of(path, props)
        faulty += bool(faults)
        for what, numbers in faults:
            shown = ", ".join(str(n) for n in numbers[:MAX_LINES_SHOWN])
            more = " and %d more" % (len(numbers) - MAX_LINES_SHOWN) if len(numbers) > MAX_LINES_SHOWN else ""
            print("%s: %s (line %s%s)" % (name, what, shown, more))
    if faulty:
        print("%d of %d files break the whitespace rules of .editorconfig" % (faulty, checked))
        return 1
    print("%d files keep the whitespace rules of .editorconfig" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
