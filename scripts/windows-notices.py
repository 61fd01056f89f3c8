#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2027 The Ventola developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The third-party notices of ventola.exe, made from its link map: every library the link took
# code from, and the Debian copyright of exactly those parts; or (--check) whether a notices file
# names every library of a link map. Fails on a library it cannot trace to a Debian copyright.
# usage: windows-notices.py MAP QT-PREFIX QT-SOURCE-DIR > NOTICES.txt
#        windows-notices.py --check MAP QT-PREFIX NOTICES.txt
import fnmatch
import os
import re
import subprocess
import sys

# Qt's bundled libraries are archives of their own; the rest of Qt's 3rdparty code is compiled
# into its modules and found through the modules' object files below.
BUNDLED = {
    "libQt6BundledHarfbuzz.a": "src/3rdparty/harfbuzz-ng",
    "libQt6BundledPcre2.a": "src/3rdparty/pcre2",
    "libQt6BundledLibpng.a": "src/3rdparty/libpng",
    "libQt6BundledZLIB.a": "src/3rdparty/zlib",
    "libQt6BundledLibjpeg.a": "src/3rdparty/libjpeg",
    "libQt6BundledFreetype.a": "src/3rdparty/freetype",
}
TOOLCHAIN = ("/usr/lib/gcc/x86_64-w64-mingw32/", "/usr/x86_64-w64-mingw32/")


def linked_inputs(map_path):
    """(archive or object path, member or None) for every input the link took code from."""
    inputs = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.find("Archive member included to satisfy reference by file (symbol)")
    end = text.find("\nDiscarded input sections")
    if start < 0 or end < 0:
        sys.exit(f"{map_path}: not a GNU ld link map")
    for m in re.finditer(r"^(\S+\.a)\(([^)]+)\)", text[start:end], re.M):
        inputs.add((os.path.normpath(m.group(1)), m.group(2)))
    for m in re.finditer(r"^LOAD (\S+\.(?:o|obj|res))$", text, re.M):
        inputs.add((os.path.normpath(m.group(1)), None))
    return inputs


def classify(inputs, qt_prefix):
    """{component: set of inputs}; components are "ours", "qt" or a Debian package name."""
    qt_prefix = os.path.normpath(qt_prefix) + "/"
    parts = {}
    unknown = []
    # The Debian package of each toolchain file, asked once for all of them.
    toolchain = sorted({os.path.realpath(p) for p, _ in inputs if p.startswith(TOOLCHAIN)})
    owner = {}
    if toolchain:
        out = subprocess.run(["dpkg-query", "-S", *toolchain], capture_output=True, text=True)
        for line in out.stdout.splitlines():
            package, _, path = line.partition(": ")
            owner[path] = package.split(":")[0]
    for path, member in sorted(inputs):
        if not os.path.isabs(path):
            key = "ours"  # the build tree's own libraries and objects
        elif path.startswith(qt_prefix):
            key = "qt"
            base = os.path.basename(path)
            if base.startswith("libQt6Bundled") and base not in BUNDLED:
                unknown.append(path + " (a bundled library of Qt: name its source folder above)")
                continue
        elif path.startswith(TOOLCHAIN):
            if os.path.realpath(path) not in owner:
                unknown.append(path)
                continue
            key = owner[os.path.realpath(path)]
        else:
            unknown.append(path)
            continue
        parts.setdefault(key, set()).add((path, member))
    if unknown:
        sys.exit("linked from libraries the notices cannot cover:\n  " + "\n  ".join(unknown))
    return parts


def library_lines(parts):
    """One line per library linked: its file name and whose it is."""
    names = {}
    for key, inputs in parts.items():
        for path, member in inputs:
            base = os.path.basename(path)
            if key == "ours":
                names[base] = 'АИС "Вентола" itself (LICENSE.txt)'
            elif key == "qt":
                where = BUNDLED.get(base)
                names[base] = "Qt 6 (qtbase)" + (f", its {where}" if where else "")
            else:
                names[base] = f"Debian package {key}"
    return [f"  {base:40} {who}" for base, who in sorted(names.items())]


def dep5(path):
    """The paragraphs of a machine-readable Debian copyright file."""
    with open(path, encoding="utf-8") as f:
        return [p for p in re.split(r"\n\s*\n", f.read()) if p.strip()]


def field(paragraph, name):
    m = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", paragraph, re.M)
    return m.group(1) if m else None


def qt_sources(inputs, source):
    """The files of Qt's source tree that the linked parts of Qt were built from."""
    by_name = {}
    for root, dirs, files in os.walk(os.path.join(source, "src")):
        dirs[:] = [d for d in dirs if d not in ("doc", "tests", "examples")]
        for name in files:
            by_name.setdefault(name, []).append(os.path.relpath(os.path.join(root, name), source))
    third = sorted(os.listdir(os.path.join(source, "src/3rdparty")))
    # Archive members carry only a file's name. A name found in many places (main.cpp) is taken
    # from the folder where the rest of its archive's members live.
    homes = {}
    for path, member in inputs:
        found = by_name.get(re.sub(r"\.obj$", "", member or ""), [])
        if len(found) == 1:
            homes.setdefault(path, []).append(os.path.dirname(found[0]))
    home = {a: max(set(d), key=d.count) for a, d in homes.items()}
    files = set()
    for path, member in inputs:
        where = BUNDLED.get(os.path.basename(path))
        if where:
            for root, _, names in os.walk(os.path.join(source, where)):
                files.update(os.path.relpath(os.path.join(root, n), source) for n in names)
            continue
        name = re.sub(r"\.obj$", "", member or os.path.basename(path))
        found = by_name.get(name, [])
        if len(found) > 1 and path in home:
            top = "/".join(home[path].split("/")[:2]) + "/"  # src/gui/, src/plugins/
            found = ([f for f in found if os.path.dirname(f) == home[path]] or
                     [f for f in found if f.startswith(top)] or found)
        for src in found:
            files.add(src)
            # Code of src/3rdparty that a Qt source includes rather than compiles (the hashes
            # of qcryptographichash.cpp, the easing curves, md4c, ...).
            with open(os.path.join(source, src), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for d in third:
                if f"3rdparty/{d}/" in text:
                    files.add(f"src/3rdparty/{d}/")
    return files


def qt_notices(inputs, source):
    paragraphs = dep5(os.path.join(source, "debian/copyright"))
    file_paragraphs = [p for p in paragraphs if field(p, "Files")]
    licence_texts = {field(p, "License").strip().split("\n")[0].strip(): p
                     for p in paragraphs if not field(p, "Files") and field(p, "License")}
    # Each file is covered by the last paragraph whose patterns match it (Debian's rule).
    chosen = {0: {"*"}}  # the paragraph of Qt as a whole, which covers what it built itself
    for path in qt_sources(inputs, source):
        winner = None
        for i, p in enumerate(file_paragraphs):
            patterns = field(p, "Files").split()
            if any(fnmatch.fnmatchcase(path, pat) or (path.endswith("/") and
                   fnmatch.fnmatchcase(path + "x", pat)) for pat in patterns):
                winner = i
        if winner is not None:
            chosen.setdefault(winner, set()).add(path)
    out = []
    used = []
    for i in sorted(chosen):
        p = file_paragraphs[i]
        out.append(p.strip())
        licence = field(p, "License").strip().split("\n")[0].strip()
        for name in re.split(r"\s+(?:or|and)\s+", licence):
            name = re.sub(r"\s+with\s+.*", "", name).strip()
            for key in licence_texts:
                if key.split()[0] == name and key not in used:
                    used.append(key)
    out.append("Licence texts named above, as Debian's copyright file gives them:")
    out += [licence_texts[k].strip() for k in used]
    return out


def package_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                          capture_output=True, text=True).stdout


def main():
    args = sys.argv[1:]
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) != 3:
        sys.exit(__doc__ or "usage: windows-notices.py [--check] MAP QT-PREFIX QT-SOURCE|NOTICES")
    map_path, qt_prefix, third = args
    parts = classify(linked_inputs(map_path), qt_prefix)
    lines = library_lines(parts)
    if check:
        with open(third, encoding="utf-8") as f:
            notices = f.read()
        missing = [line for line in lines if line not in notices.splitlines()]
        for key in parts:
            if key not in ("ours", "qt") and f"== {key} " not in notices:
                missing.append(f"the copyright of Debian package {key}")
        if missing:
            sys.exit(f"{third} does not name what ventola.exe links:\n" + "\n".join(missing))
        print(f"notices: the {len(lines)} libraries of the link are named in {third}")
        return
    source = third
    dsc = [n for n in os.listdir(os.path.dirname(os.path.abspath(source))) if n.endswith(".dsc")]
    out = [
        'Third-party notices for ventola.exe (АИС "Вентола")',
        "",
        "ventola.exe is free software: you may pass it on and change it under the GNU General",
        "Public License, version 3 or later (LICENSE.txt). It holds, linked statically into the",
        "one file, the works of others listed here, each under its own licence. Qt is used under",
        "the GNU Lesser General Public License, version 3 (LGPL-3.txt): you may relink",
        "ventola.exe against a Qt of your own; the program's README says how, and the Qt inside",
        "was built from Debian's source package " + (", ".join(dsc) or "qt6-base") + ",",
        "which its distributor gives on request.",
        "",
        "What ventola.exe is made of (each library the link took code from):",
        *lines,
        "",
        "== Qt 6 (qtbase), from Debian's qt6-base source package " + os.path.basename(source),
        "The parts of its debian/copyright that cover the files linked into ventola.exe:",
        "",
    ]
    out += "\n\n".join(qt_notices(parts["qt"], source)).split("\n")
    # Packages of one source share one copyright file (gcc-mingw-w64-base's): given once.
    shown = {}
    for key in sorted(k for k in parts if k not in ("ours", "qt")):
        copyright_file = f"/usr/share/doc/{key}/copyright"
        real = os.path.realpath(copyright_file)
        heading = f"== {key} {package_version(key)} (Debian package), its {copyright_file}"
        if real in shown:
            out += ["", heading + f": the same as {shown[real]}'s above"]
            continue
        shown[real] = key
        out += ["", heading, ""]
        with open(real, encoding="utf-8") as f:
            out += f.read().rstrip("\n").split("\n")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
