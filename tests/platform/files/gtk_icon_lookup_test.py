#!/usr/bin/env python3
"""Holds our icon theme lookup against GTK 3's (gtk_icon_theme_lookup_icon_for_scale through
python3-gi) on the installed themes Adwaita, hicolor and breeze: 150 names of each at sizes
16, 22, 24, 32, 48, 64 and scales 1 and 2. Prints the table of equal and differing choices
per theme, size and scale, and every kind of difference with its reason. A difference of a
kind not explained below fails the test.

The differences that GTK's lookup makes on purpose, beside the freedesktop rules that
ours follows:
  gtk-symbolic-png  GTK takes its own pre-rendered "NAME.symbolic.png" files, a format of
                    GTK's own, outside the theme rules; we draw the same icon's SVG, from a
                    folder that holds the size asked (checked).
  gtk-scaled-folder at a scale above 1 GTK prefers a folder drawn for a scale above 1
                    (@2x, @3x) to a scale-1 folder closer in device pixels.
  gtk-logical-size  at a scale above 1 GTK prefers a scale-1 folder of the logical size
                    asked to a scaled folder closer in device pixels.
  gtk-later-equal   of folders at the same distance GTK takes a later one; the
                    theme rules take the first.
  gtk-larger        GTK prefers a larger icon (to scale down) to the closest.
In every kind but the first, ours is the theme rules' choice: the folder we take is as
close as GTK's or closer by the rules' distance (size * scale in device pixels).

Usage: gtk_icon_lookup_test.py LOOKUP_TOOL. Exit 77 (skipped) without python3-gi, GTK 3's
introspection data or the themes, unless CI is set.
"""
import collections
import os
import subprocess
import sys

SIZES = (16, 22, 24, 32, 48, 64)
SCALES = (1, 2)
THEMES = ("Adwaita", "hicolor", "breeze")
ROOT = "/usr/share/icons"
PER_THEME = 150


def skip(why):
    if os.environ.get("CI"):
        print("FAIL: " + why)
        sys.exit(1)
    print("SKIP: " + why)
    sys.exit(77)


try:
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
except (ImportError, ValueError) as e:
    skip("GTK 3 through python3-gi is not installed (%s)" % e)


def names_of(theme):
    names = set()
    for folder, _, files in os.walk(os.path.join(ROOT, theme)):
        if "/cursors" in folder:
            continue
        for f in files:
            stem, ext = os.path.splitext(f)
            if ext in (".png", ".svg", ".xpm") and not stem.endswith(".symbolic"):
                names.add(stem)
    names = sorted(names)
    return names[:: max(1, len(names) // PER_THEME)][:PER_THEME]


def folders_of(theme):
    """Each folder's (type, size, scale, min, max, threshold) from index.theme."""
    groups, group = {}, None
    with open(os.path.join(ROOT, theme, "index.theme"), encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                group = groups.setdefault(line[1:-1], {})
            elif group is not None and "=" in line:
                k, v = line.split("=", 1)
                group[k.strip()] = v.strip()
    out = {}
    for name, g in groups.items():
        if "Size" not in g:
            continue
        size = int(g["Size"])
        out[os.path.join(ROOT, theme, name)] = (
            g.get("Type", "Threshold"), size, int(g.get("Scale", 1)), int(g.get("MinSize", size)),
            int(g.get("MaxSize", size)), int(g.get("Threshold", 2)))
    return out


def distance(folder, size, scale):
    kind, fsize, fscale, lo, hi, th = folder
    want = size * scale
    if kind == "Fixed":
        lo = hi = fsize
    elif kind != "Scalable":
        lo, hi = fsize - th, fsize + th
    lo, hi = lo * fscale, hi * fscale
    return lo - want if want < lo else want - hi if want > hi else 0


def explain(ours, gtk, size, scale, folders):
    if gtk.endswith(".symbolic.png"):
        # Ours is the same icon as SVG, in a folder that holds the size.
        mine = folders.get(os.path.dirname(ours))
        same = os.path.basename(ours) == os.path.basename(gtk)[: -len(".symbolic.png")] + ".svg"
        return "gtk-symbolic-png" if same and mine and distance(mine, size, scale) == 0 else None
    mine, theirs = folders.get(os.path.dirname(ours)), folders.get(os.path.dirname(gtk))
    # Every other kind needs ours to be the theme rules' choice: as close or closer.
    if not mine or not theirs or distance(mine, size, scale) > distance(theirs, size, scale):
        return None
    if scale > 1 and theirs[2] > 1 and mine[2] == 1:
        return "gtk-scaled-folder"
    if scale > 1 and theirs[2] == 1 and mine[2] > 1 and abs(theirs[1] - size) < abs(mine[1] - size):
        return "gtk-logical-size"
    if distance(mine, size, scale) == distance(theirs, size, scale):
        return "gtk-later-equal"
    if theirs[1] * theirs[2] > size * scale:
        return "gtk-larger"
    return None


def main():
    tool = sys.argv[1]
    missing = [t for t in THEMES if not os.path.exists(os.path.join(ROOT, t, "index.theme"))]
    if missing:
        skip("icon themes not installed: " + ", ".join(missing))
    queries = [(t, n, s, k) for t in THEMES for n in names_of(t) for s in SIZES for k in SCALES]
    env = dict(os.environ, HOME="/nonexistent", XDG_DATA_DIRS="/usr/share", XDG_DATA_HOME="/nonexistent")
    text = "".join("%s %s %d %d\n" % q for q in queries)
    ours = subprocess.run([tool], input=text, capture_output=True, text=True, env=env, check=True).stdout.split("\n")
    table = collections.Counter()
    kinds = collections.Counter()
    examples = {}
    unexplained = []
    for t in THEMES:
        theme = Gtk.IconTheme.new()
        theme.set_search_path(["/usr/share/icons", "/usr/share/pixmaps"])
        theme.set_custom_theme(t)
        folders = {}
        for name in THEMES:
            folders.update(folders_of(name))
        for (qt, name, size, scale), mine in zip(queries, ours):
            if qt != t:
                continue
            info = theme.lookup_icon_for_scale(name, size, scale, 0)
            gtk = info.get_filename() if info else "-"
            key = (t, size, scale)
            if gtk == mine:
                table[key + ("equal",)] += 1
                continue
            table[key + ("differ",)] += 1
            kind = explain(mine, gtk, size, scale, folders)
            if kind is None:
                unexplained.append((name, size, scale, mine, gtk))
                continue
            kinds[kind] += 1
            examples.setdefault(kind, (name, size, scale, mine, gtk))
    print("%d names, %d lookups" % (len(queries) // (len(SIZES) * len(SCALES)), len(queries)))
    print("%-8s %5s %5s %6s %6s" % ("theme", "size", "scale", "equal", "differ"))
    for t in THEMES:
        for s in SIZES:
            for k in SCALES:
                print("%-8s %5d %5d %6d %6d" % (t, s, k, table[(t, s, k, "equal")], table[(t, s, k, "differ")]))
    total_equal = sum(v for key, v in table.items() if key[3] == "equal")
    print("equal %d of %d" % (total_equal, len(queries)))
    for kind, n in kinds.most_common():
        name, size, scale, mine, gtk = examples[kind]
        print("%-17s %5d  e.g. %s %d@%d: ours %s, GTK %s" % (kind, n, name, size, scale, mine, gtk))
    for name, size, scale, mine, gtk in unexplained[:20]:
        print("UNEXPLAINED %s %d@%d: ours %s, GTK %s" % (name, size, scale, mine, gtk))
    if unexplained:
        print("%d differences unexplained" % len(unexplained))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
