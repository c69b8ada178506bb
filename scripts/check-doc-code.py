#!/usr/bin/env python3
"""Compiles every C++ block of the given Markdown files against an installed library, so
that a document cannot drift from the code.

A block that includes headers is a whole source file: it is compiled through pkg-config,
and where it has a main function it is linked and run in RUNDIR (which holds the files the
documents name), and must end with status 0. Every other block is a fragment of a program: the fragments of one document are compiled together, each
as the body of a function whose parameters are the names the documents use for what a
program already has (list, set, dc, ...), after the namespace line the document says its
examples assume. The compiler's messages name the document's own lines. And every platform
name the prose gives (`platform::Name`) must be declared by an installed header, and every
header it names (`platform/gdi.h`, <corvane/...>) installed, so that no document sends a
program to what only the library itself has.

Usage: check-doc-code.py PKG_CONFIG_PATH LIBDIR RUNDIR FILE.md...
"""
import os
import re
import subprocess
import sys
import tempfile

# What a document's examples are written after, as each says in its text.
NAMESPACE_LINES = {
    "README.md": "namespace pl = platform;",  # as its program says
    "api.md": "using namespace platform;",
}

# The names the fragments use for what a program has already made.
FRAGMENT_PARAMETERS = [
    "cCRVNImageList& list", "cCRVNImageList& other", "cCRVNImageSet& set",
    "platform::HDC dc", "platform::HBITMAP hNewBitmap", "platform::HICON hOpenIcon",
    "QToolButton* toolButton", "QComboBox* comboBox", "QListView* listView",
]

FRAGMENT_HEADERS = """\
#include <corvane/imagelist/cCRVNImageList.h>
#include <corvane/imagelist/cCRVNImageSet.h>
#include <corvane/imagelist_qt/KeyedImageListModel.h>
#include <corvane/imagelist_qt/images.h>
#include <corvane/platform/gdi.h>
#include <corvane/platform/image_list.h>
#include <corvane/platform/last_error.h>
#include <corvane/platform/picture.h>
#include <corvane/platform/runtime_error.h>
#include <corvane/platform/screen.h>

#include <QComboBox>
#include <QFutureWatcher>
#include <QListView>
#include <QToolButton>
#include <QtConcurrent>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
"""

STRICT = ["-std=c++20", "-Wall", "-Wextra", "-Werror"]


def blocks(path):
    """(first line number, text) of each ```cpp block."""
    found, lines, start = [], None, 0
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if lines is None and line.strip() == "```cpp":
                lines, start = [], number + 1
            elif lines is not None and line.strip() == "```":
                found.append((start, "".join(lines)))
                lines = None
            elif lines is not None:
                lines.append(line)
    if lines is not None:
        sys.exit(f"{path}:{start}: a C++ block without its end")
    return found


def pkg_config(env, *args):
    out = subprocess.run(["pkg-config", *args], env=env, check=True, capture_output=True, text=True)
    return out.stdout.split()


def compile_fragments(path, fragments, env, work):
    name = os.path.basename(path)
    if name not in NAMESPACE_LINES:
        sys.exit(f"{path}: no namespace line is known for its examples")
    source = [FRAGMENT_HEADERS, NAMESPACE_LINES[name] + "\n"]
    parameters = ", ".join("[[maybe_unused]] " + p for p in FRAGMENT_PARAMETERS)
    for number, (line, text) in enumerate(fragments):
        source.append(f"int Fragment{number}({parameters}) {{\n{{\n#line {line} \"{path}\"\n"
                      f"{text}}}\nreturn 0;\n}}\n")
    file = os.path.join(work, name + ".fragments.cpp")
    with open(file, "w", encoding="utf-8") as f:
        f.write("".join(source))
    flags = pkg_config(env, "--cflags", "corvane-imagelist-qt", "Qt6Widgets", "Qt6Concurrent")
    result = subprocess.run(["c++", *STRICT, "-fsyntax-only", *flags, file])
    return result.returncode == 0


def packages_of(text):
    """The pkg-config packages a source file needs: the bridge's with Qt Widgets when it
    names Qt, and each Qt module it includes by name (<QtConcurrent>)."""
    if not re.search(r"imagelist_qt|^#include <Q", text, re.M):
        return ["corvane-imagelist"]
    modules = set(re.findall(r"^#include <Qt([A-Z][A-Za-z]+)[>/]", text, re.M))
    return ["corvane-imagelist-qt", "Qt6Widgets"] + sorted("Qt6" + m for m in modules)


def build_and_run(path, line, text, env, libdir, rundir, work):
    file = os.path.join(work, f"{os.path.basename(path)}.{line}.cpp")
    with open(file, "w", encoding="utf-8") as f:
        f.write(f"#line {line} \"{path}\"\n{text}")
    flags = pkg_config(env, "--cflags", "--libs", *packages_of(text))
    if not re.search(r"^int main\(", text, re.M):
        return subprocess.run(["c++", *STRICT, "-fsyntax-only", file, *flags]).returncode == 0
    program = file[:-4]
    built = subprocess.run(["c++", *STRICT, "-o", program, file, *flags])
    if built.returncode != 0:
        return False
    run_env = dict(os.environ, LD_LIBRARY_PATH=libdir, QT_QPA_PLATFORM="offscreen")
    ran = subprocess.run([program], cwd=rundir, env=run_env, capture_output=True, text=True)
    if ran.returncode != 0:
        print(f"{path}:{line}: the program ends with status {ran.returncode}\n{ran.stdout}{ran.stderr}",
              file=sys.stderr)
        return False
    return True


def names_not_installed(path, include):
    """The platform names and headers the document gives that the install lacks."""
    installed = []
    for folder, _, files in os.walk(include):
        for name in files:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                installed.append(f.read())
    installed = "\n".join(installed)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    missing = []
    for name in sorted(set(re.findall(r"\bplatform::(?:host::)?([A-Za-z_]\w*)", text))):
        if not re.search(rf"\b{name}\b", installed):
            missing.append(f"platform::{name}")
    for header in sorted(set(re.findall(r"[`<](?:corvane/)?((?:platform|imagelist|imagelist_qt)/[\w/]+\.h)[`>]", text))):
        if not os.path.isfile(os.path.join(include, "corvane", header)):
            missing.append(header)
    return missing


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    pc_path, libdir, rundir, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    env = dict(os.environ, PKG_CONFIG_PATH=pc_path)
    good = True
    with tempfile.TemporaryDirectory() as work:
        for path in files:
            fragments = []
            for line, text in blocks(path):
                if re.search(r"^#include ", text, re.M):
                    good &= build_and_run(path, line, text, env, libdir, rundir, work)
                else:
                    fragments.append((line, text))
            if fragments:
                good &= compile_fragments(path, fragments, env, work)
            include = pkg_config(env, "--variable=includedir", "corvane-imagelist")[0]
            for name in names_not_installed(path, include):
                print(f"{path}: names {name}, which is not installed", file=sys.stderr)
                good = False
            print(f"{path}: {len(blocks(path))} C++ blocks")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
