#!/usr/bin/env python3
"""The tester window on real displays, measured from outside the program.

On an X server (Xvfb with openbox) the program runs at 96, 120, 144 and 192 dots per inch,
each given as a desktop gives it (Xft.dpi, QT_FONT_DPI, QT_SCALE_FACTOR,
QT_SCREEN_SCALE_FACTORS, ...). What is checked is read from the X server, never from the
program: the window's place and client size (xwininfo), every control's place and size
(xwininfo -tree; the program runs with native child windows), the Show grid's cells found
in a screenshot of the window, and the message box's title (WM_NAME), text (selected with
the mouse and read back from the X selection) and error sign. The expected figures are worked
out here from the twips of the layout: twips per pixel is 1440 / dpi taken to the nearest
whole number, halves to the even one, and every measure is divided by it with the
remainder dropped. The sample strip the window loads is written here: solid cells of
colours of their own, so that each image is found by its colour and must be exactly 24 x
24 pixels of it; cells with greys, white and transparent parts show the 3-D colours and
the masks. Real input goes through the XTest extension (xdotool); the program's --trace
lines only say when something happened, what the keys did and what the controls read.

At 96 and 192 dpi every pixel of the client area outside the controls is held, at each
step of a scenario, against a picture worked out here: the grid after Show in each look
(the looks' arithmetic over the list's own images: a masked copy, halfway to the selection
colour, halfway to the window's face, the shape in the shadow colour over its copy one
pixel down and right in the highlight), with the system colours the window takes from the
desktop's palette; an option chosen before Show, which changes nothing; Get Picture's icon
in its box; Save Icon's file; the strip's box, its size and what it holds; Get Resource's
images as the strip compiled into the program holds them; Clear. Factor texts as Qt reads
them (space, a plus sign, an exponent, two entries for one screen), and the message box the
same size every way at each dpi up to 288. One X screen as two RandR monitors of factors 1
and 2: the window placed on the monitor whose factor it takes, and laid out again from twips
when moved onto the other, also when that one, denser than any at start, is added once the
window is up. Then an 8-bit display, where the toolkit cannot draw.

Under Wayland (weston's headless backend) at output scale 1 and 2 the window is found in
the compositor's screenshot: its size, its grid and its images, exactly once the window has
faded in, and Save Icon's file. The headless backend has no seat, so keys, the looks, an
option before Show and a message box are tried at scale 2 under weston's X11 backend, in a
window on the Xvfb whose input it passes on. Two outputs of scale 1 and 2 (the X11
backend's, in windows there): the window laid out at the scale of the output it comes up
on and drawn 1:1 there, then moved onto the other with the compositor's Super-drag and laid
out again (skipped, with a line, where the compositor does not tell the window that it left
its output). Where weston cannot start, one line says so and Wayland is skipped.

Every process started here is stopped by its process id.

Usage: real_display_test.py PROGRAM [--all-ways] [--x-only]
--all-ways runs every way of setting a scale at every dpi and prints the table of what was
measured; --x-only leaves Wayland out, to show what X alone catches. Skips, with one line, where no X server can be started; with CI set in the
environment that is a failure instead. Ends with "N passed, N failed".
"""

import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image, ImageChops, ImageGrab

TITLE = "Corvane Image List Class Tester"
TIMEOUT = 10  # seconds for anything to happen

# name: left, top, width, height in twips, as the window is laid out.
LAYOUT = {
    "cmdShow": (60, 1440, 1575, 315), "cmdGet": (60, 60, 1575, 315),
    "cmdGetPic": (60, 2760, 1515, 315), "picIcon": (60, 3120, 675, 555),
    "optStyle(0)": (60, 1800, 1575, 195), "optStyle(1)": (60, 2040, 1575, 195),
    "optStyle(2)": (60, 2280, 1575, 195), "optStyle(3)": (60, 2520, 1575, 195),
    "cmdClear": (60, 1080, 1575, 315), "cmdSaveIcon": (60, 3780, 1455, 315),
    "cmdStrip": (0, 5220, 1515, 375), "picStrip": (1740, 5220, 3675, 615),
    "lblDepth": (2820, 60, 1095, 255), "lblX": (2820, 300, 1095, 255),
    "lblY": (2820, 540, 1095, 255), "lblImageCount": (2820, 780, 1095, 255),
    "lblColour": (1800, 60, 1095, 255), "lblWidth": (1800, 300, 1095, 255),
    "lblHeight": (1800, 540, 1095, 255), "lblWarning": (60, 4140, 1515, 1035),
    "imgCorvane": (5040, 60, 1290, 360), "lblCount": (1800, 780, 1095, 255),
    "lblAddress": (4440, 480, 1875, 195),
}
CLIENT_TWIPS = (6525, 6285)
PLACE_TWIPS = (3255, 1905)  # the client area's top-left corner on the screen


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {what}")
        else:
            self.failed += 1
            print(f"FAIL {what}" + (f": {detail}" if detail else ""))
        return ok


class Processes:
    """Every process started here, stopped by its id, last started first."""

    def __init__(self):
        self.started = []

    def start(self, args, **kwargs):
        proc = subprocess.Popen(args, **kwargs)
        self.started.append(proc)
        return proc

    def stop(self, proc):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def stop_all(self):
        for proc in reversed(self.started):
            self.stop(proc)


class Trace:
    """The program's --trace lines, read as they come."""

    def __init__(self, stream):
        self.lines = []
        self.mark_at = 0
        self.fresh = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.fresh.put(line.rstrip("\n"))
        self.fresh.put(None)

    def _take(self, timeout):
        try:
            line = self.fresh.get(timeout=timeout)
        except queue.Empty:
            return False
        if line is None:
            self.fresh.put(None)
            time.sleep(timeout)
            return False
        self.lines.append(line)
        return True

    def mark(self):
        """Later waits look only at lines from here on."""
        while self._take(0):
            pass
        self.mark_at = len(self.lines)

    def wait(self, pattern, timeout=TIMEOUT):
        """The first line since the mark that matches, waiting for it; None on time-out."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        seen = self.mark_at
        while True:
            for line in self.lines[seen:]:
                if regex.fullmatch(line):
                    return regex.fullmatch(line)
            seen = len(self.lines)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self._take(left)

    def lines_from(self, index):
        """What has come from line `index` on."""
        while self._take(0):
            pass
        return self.lines[index:]


class Display:
    """An Xvfb server with openbox on it, large enough for the window at 288 dpi."""

    def __init__(self, procs, work, depth=24):
        self.procs = procs
        read_end, write_end = os.pipe()
        self.xvfb = procs.start(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"2304x1664x{depth}",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = self._read_display(read_end)
        if number is None:
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        ready = os.path.join(work, f"wm-ready-{number}")
        self.wm = procs.start(["openbox", "--sm-disable", "--startup", f"touch {ready}"],
                              env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(ready):
            if time.monotonic() > deadline or self.wm.poll() is not None:
                raise RuntimeError("openbox did not start")
            time.sleep(0.05)

    def _read_display(self, fd):
        deadline = time.monotonic() + TIMEOUT
        text = b""
        os.set_blocking(fd, False)
        while time.monotonic() < deadline and self.xvfb.poll() is None:
            try:
                chunk = os.read(fd, 64)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            text += chunk
            if text.endswith(b"\n") or not chunk:
                break
        os.close(fd)
        return int(text) if text.strip().isdigit() else None

    def set_dpi(self, dpi):
        subprocess.run(["xrdb", "-nocpp", "-load", "/dev/stdin"], input=f"Xft.dpi: {dpi}\n",
                       text=True, env=self.env, check=True, timeout=TIMEOUT)

    def xdotool(self, *args):
        out = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                             timeout=TIMEOUT)
        return out.stdout.strip()

    def visible_windows(self, pid):
        """The program's windows that the window manager manages: the window and its message
        boxes, not their native child windows."""
        out = self.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".")
        managed = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env,
                                 capture_output=True, text=True, timeout=TIMEOUT).stdout
        ids = {int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", managed)}
        return [w for w in out.split() if w and int(w) in ids]

    def geometry(self, window):
        """The client area's left, top (on the screen), width and height."""
        out = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True,
                             text=True, timeout=TIMEOUT).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def grab(self, window):
        x, y, w, h = self.geometry(window)
        return ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=self.name).convert("RGB")


def twips_per_pixel(dpi):
    """1440 / dpi to the nearest whole number, halves to the even one (Python's round)."""
    return round(1440 / dpi)


def pixels(twips, dpi):
    return round(twips) // twips_per_pixel(dpi)


def control_rect(name, dpi):
    left, top, width, height = LAYOUT[name]
    x, y = pixels(left, dpi), pixels(top, dpi)
    return (x, y, pixels(left + width, dpi) - x, pixels(top + height, dpi) - y)


def grid_places(dpi, count):
    """Where Show draws images 1 to count: down from the top of Clear, a new column before
    an image and its gap would pass the top of Get Picture Strip."""
    start_x, start_y, bottom = pixels(60 + 1575, dpi), pixels(1080, dpi), pixels(5220, dpi)
    places, x, y = [], start_x, start_y
    for _ in range(count):
        places.append((x, y))
        y += 26
        if y + 26 > bottom:
            x, y = x + 26, start_y
    return places


def sample_colours(count):
    """Colours no part of the window has, none grey (the load maps greys to the desktop's
    3-D colours) and none cyan (the mask colour)."""
    levels = (40, 90, 150, 210)
    colours = [(r, g, b) for r in levels for g in levels for b in levels if len({r, g, b}) == 3]
    return colours[:count]


SAMPLE = sample_colours(24)
CYAN = (0, 255, 255)  # the mask colour of every strip the window adds
GREYS = (128, 192, 223)  # the greys a load maps to the 3-D shadow, face and light colours


def grey_cell(shape):
    """A 24 x 24 cell from rows of letters: c cyan (transparent), 1 2 3 the greys, w white,
    o orange, k black; each letter a 3 x 3 block."""
    colours = {"c": CYAN, "1": (GREYS[0],) * 3, "2": (GREYS[1],) * 3, "3": (GREYS[2],) * 3,
               "w": (255, 255, 255), "o": (255, 128, 0), "k": (0, 0, 0)}
    cell = Image.new("RGB", (24, 24))
    for j, row in enumerate(shape):
        for i, letter in enumerate(row):
            cell.paste(colours[letter], (3 * i, 3 * j, 3 * i + 3, 3 * j + 3))
    return cell


# Cells with greys, white and transparent parts beside the solid ones: the first image, so
# that Get Picture and Save Icon show a mask, and two after the solid cells.
EXTRA = [
    grey_cell(["cccccccc", "c111111c", "c122221c", "c123321c", "c12ww21c", "c122221c",
               "c111111c", "cccccccc"]),
    grey_cell(["oooooooo", "occccccc", "ocokkoco", "occccccc", "o33ww33o", "o222222o",
               "o111111o", "oooooooo"]),
    grey_cell(["cccccccc", "cccocccc", "ccoooccc", "cooooocc", "ccoooccc", "cccocccc",
               "cccccccc", "cccccccc"]),
]
IMAGE_COUNT = len(SAMPLE) + len(EXTRA)
SOLID_FROM = 1  # image 2 (0-based 1) is the first solid cell


def sample_cells():
    """The sample's cells in the order of the file."""
    cells = [EXTRA[0]] + [Image.new("RGB", (24, 24), c) for c in SAMPLE] + EXTRA[1:]
    return cells


def write_sample(path):
    """An 8-bit strip: only a picture with a colour table has its greys mapped to the 3-D
    colours as it loads."""
    cells = sample_cells()
    strip = Image.new("RGB", (24 * len(cells), 24))
    for i, cell in enumerate(cells):
        strip.paste(cell, (24 * i, 0))
    colours = sorted({c for _, c in strip.getcolors(256)})
    palette = Image.new("P", (1, 1))
    palette.putpalette([v for c in colours for v in c] + [0] * 3 * (256 - len(colours)))
    indexed = Image.new("P", strip.size)
    indexed.putpalette(palette.getpalette())
    index = {c: i for i, c in enumerate(colours)}
    indexed.putdata([index[c] for c in strip.getdata()])
    indexed.save(path, "BMP")


def find_cells(picture, tolerance=0):
    """Each sample colour's box in the picture and how many pixels have it (each channel
    within `tolerance`)."""
    found = []
    for colour in SAMPLE:
        r, g, b = ImageChops.difference(picture, Image.new("RGB", picture.size, colour)).split()
        mask = ImageChops.lighter(ImageChops.lighter(r, g), b).point(
            lambda v: 255 if v <= tolerance else 0)
        found.append((mask.getbbox(), mask.histogram()[255]))
    return found


def check_grid(checks, at, picture, dpi, tolerance=0):
    """The sample's images where the twips put them, each 24 x 24 pixels of its colour. Returns
    the origin found, images a column and whether all were crisp, for the table."""
    cells = find_cells(picture, tolerance)
    grid = grid_places(dpi, IMAGE_COUNT)
    places = grid[SOLID_FROM:SOLID_FROM + len(SAMPLE)]
    seen = [box[:2] if box else None for box, _ in cells]
    crisp = all(box and box[2] - box[0] == 24 and box[3] - box[1] == 24 and n == 24 * 24
                for box, n in cells)
    checks.check(seen == places, at + f"the Show grid's {len(SAMPLE)} solid images are found "
                 f"from {places[0]}, {sum(1 for p in grid if p[0] == grid[0][0])} a column",
                 f"found {seen[:3]}... {seen[-1]}")
    checks.check(crisp, at + "every image is 24 x 24 pixels of its own colour: crisp",
                 str([(b, n) for b, n in cells if not b or n != 576][:3]))
    # For the table: the grid's origin and column as the solid images show them (the
    # first image, above them, has a mask).
    column = SOLID_FROM + sum(1 for p in seen if p and seen[0] and p[0] == seen[0][0])
    if column == SOLID_FROM + len(SAMPLE):
        column = f">= {column}"  # the whole sample in one column: a column holds at least that
    origin = seen[0] and (seen[0][0], seen[0][1] - 26 * SOLID_FROM)
    return origin, column, crisp


# The palette a desktop without a theme of its own gives the toolkit's style.
PALETTE = {"Button": (239, 239, 239), "Light": (255, 255, 255), "Midlight": (202, 202, 202),
           "Dark": (159, 159, 159), "Shadow": (118, 118, 118), "Highlight": (48, 140, 198)}


def brightness(c):
    return 299 * c[0] + 587 * c[1] + 114 * c[2]


def within(wanted, darker, brighter):
    """`wanted` when its brightness lies between its neighbours', else halfway between them
    (the brighter one when even that falls outside)."""
    between = lambda c: brightness(darker) <= brightness(c) <= brightness(brighter)
    half = tuple((a + b) // 2 for a, b in zip(darker, brighter))
    return wanted if between(wanted) else half if between(half) else brighter


def system_colours(p):
    """The system colours the window takes from a palette, their order kept: highlight >=
    3-D light >= face >= shadow >= dark shadow."""
    face = p["Button"]
    highlight = p["Light"] if brightness(p["Light"]) >= brightness(face) else face
    dark = p["Shadow"] if brightness(p["Shadow"]) <= brightness(face) else face
    return {"face": face, "highlight": highlight, "light": within(p["Midlight"], face, highlight),
            "shadow": within(p["Dark"], dark, face), "dark": dark, "selection": p["Highlight"]}


SYS = system_colours(PALETTE)
STRIP_BACK = (0, 255, 128)  # the picture strip's background


def list_image(cell, map_3d):
    """A cell as the list holds it: (colours, mask of the opaque pixels). Cyan is transparent;
    a load that maps 3-D colours makes the greys the shadow, face and light colours."""
    mapped = {(g, g, g): SYS[n] for g, n in zip(GREYS, ("shadow", "face", "light"))}
    pixels = list(cell.getdata())
    colours = Image.new("RGB", cell.size)
    colours.putdata([mapped.get(c, c) if map_3d else c for c in pixels])
    mask = Image.new("L", cell.size)
    mask.putdata([0 if c == CYAN else 255 for c in pixels])
    return colours, mask


def sample_images():
    return [list_image(c, True) for c in sample_cells()]


def resource_images():
    """The 26 images Get Resource adds from the strip compiled into the program, as they are:
    that add maps no colours."""
    here = os.path.dirname(os.path.abspath(__file__))
    strip = Image.open(os.path.join(here, "..", "..", "resources", "bitmap101.bmp")).convert("RGB")
    return [list_image(strip.crop((24 * i, 0, 24 * i + 24, 24)), False)
            for i in range(strip.width // 24)]


def blend50(colours, towards):
    """Each channel halfway to `towards`, the half rounded down."""
    return Image.merge("RGB", [band.point(lambda v, t=t: (v + t) // 2)
                               for band, t in zip(colours.split(), towards)])


def drawn(image, look):
    """What a look puts on the window: (picture, mask of the pixels it sets), from the image's
    top-left corner. Selected blends halfway to the selection colour and cut to the window's
    face; disabled is the shape (opaque, not white) in the shadow colour, over the shape one
    pixel down and right in the highlight."""
    colours, mask = image
    if look == "normal":
        return colours, mask
    if look in ("selected", "cut"):
        return blend50(colours, SYS["selection" if look == "selected" else "face"]), mask
    r, g, b = (band.point(lambda v: 255 if v == 255 else 0) for band in colours.split())
    shape = ImageChops.subtract(mask, ImageChops.multiply(ImageChops.multiply(r, g), b))
    picture = Image.new("RGB", (25, 25), SYS["highlight"])
    picture.paste(SYS["shadow"], (0, 0, 24, 24), shape)
    light = Image.new("L", (25, 25))
    light.paste(shape, (1, 1))
    full = Image.new("L", (25, 25))
    full.paste(shape, (0, 0))
    return picture, ImageChops.lighter(light, full)


def window_picture(dpi, images, look):
    """The client area after Show: the face colour, and each image in its look where the
    twips put it."""
    width, height = (pixels(t, dpi) for t in CLIENT_TWIPS)
    picture = Image.new("RGB", (width, height), SYS["face"])
    looks = {}
    for index, (x, y) in enumerate(grid_places(dpi, len(images))):
        key = id(images[index])
        if key not in looks:
            looks[key] = drawn(images[index], look)
        colours, mask = looks[key]
        picture.paste(colours, (x, y), mask)
    return picture


def differences(got, want, ignore=()):
    """None when the pictures are the same but for the rectangles (x, y, w, h) to ignore;
    else how many pixels differ and the box they lie in."""
    if got.size != want.size:
        return f"size {got.size}, not {want.size}"
    r, g, b = ImageChops.difference(got, want).split()
    mask = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v else 0)
    for x, y, w, h in ignore:
        mask.paste(0, (x, y, x + w, y + h))
    box = mask.getbbox()
    if not box:
        return None
    first = next((x, y) for y in range(box[1], box[3]) for x in range(box[0], box[2])
                 if mask.getpixel((x, y)))
    return (f"{mask.histogram()[255]} pixels differ in {box}, first at {first}: "
            f"{got.getpixel(first)} where {want.getpixel(first)}")


def error_sign_height(picture):
    """The height of the red error sign in a message box's picture (0 when none)."""
    r, g, b = picture.split()
    red = ImageChops.multiply(ImageChops.multiply(r.point(lambda v: 255 if v > 150 else 0),
                                                  g.point(lambda v: 255 if v < 110 else 0)),
                              b.point(lambda v: 255 if v < 110 else 0))
    box = red.getbbox()
    return box[3] - box[1] if box else 0


class Way:
    """One way a desktop gives the program its scale: the Xft.dpi to set and the variables."""

    def __init__(self, name, dpi, xft=96, **env):
        self.name, self.dpi, self.xft, self.env = name, dpi, xft, env


def ways_at(dpi):
    factor = f"{dpi / 96:g}"
    return [
        Way("Xft.dpi", dpi, xft=dpi),
        Way("QT_FONT_DPI", dpi, QT_FONT_DPI=str(dpi)),
        Way("QT_SCALE_FACTOR", dpi, QT_SCALE_FACTOR=factor),
        Way("QT_SCREEN_SCALE_FACTORS", dpi, QT_SCREEN_SCALE_FACTORS=factor),
        Way("QT_ENABLE_HIGHDPI_SCALING=1 + Xft.dpi", dpi, xft=dpi, QT_ENABLE_HIGHDPI_SCALING="1"),
        Way("QT_AUTO_SCREEN_SCALE_FACTOR=1 + Xft.dpi", dpi, xft=dpi,
            QT_AUTO_SCREEN_SCALE_FACTOR="1"),
        Way("QT_SCALE_FACTOR_ROUNDING_POLICY=Round + QT_SCALE_FACTOR", dpi,
            QT_SCALE_FACTOR=factor, QT_SCALE_FACTOR_ROUNDING_POLICY="Round"),
    ]


# Factor texts as Qt reads them: space around a number, a plus sign, an exponent; of two
# entries for one screen the last (Xvfb's screen is named "screen").
FACTOR_TEXTS = [
    Way('QT_SCREEN_SCALE_FACTORS=" 2"', 192, QT_SCREEN_SCALE_FACTORS=" 2"),
    Way('QT_SCALE_FACTOR="2 "', 192, QT_SCALE_FACTOR="2 "),
    Way('QT_SCALE_FACTOR="+1.25"', 120, QT_SCALE_FACTOR="+1.25"),
    Way("QT_SCALE_FACTOR=1.5e0", 144, QT_SCALE_FACTOR="1.5e0"),
    Way("QT_SCREEN_SCALE_FACTORS=screen=3;screen=2", 192,
        QT_SCREEN_SCALE_FACTORS="screen=3;screen=2"),
]


class Session:
    """The program running on the X display with native child windows, its trace read."""

    def __init__(self, display, program, work, way):
        self.display = display
        display.set_dpi(way.xft)
        env = dict(display.env, QT_USE_NATIVE_WINDOWS="1", **way.env)
        self.app = display.procs.start([program, "--trace"], env=env, cwd=work, text=True,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.trace = Trace(self.app.stdout)
        self.dpi = way.dpi
        self.main = None
        self.box_size = None  # the message box's, once it was seen

    def started(self):
        if not self.trace.wait(r"activated .*"):
            return False
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:  # the window manager may not have taken it yet
            windows = self.display.visible_windows(self.app.pid)
            if len(windows) == 1:
                self.main = windows[0]
                return True
            time.sleep(0.05)
        return False

    def keys(self, *names):
        self.trace.mark()
        self.display.xdotool("key", "--clearmodifiers", *names)

    def click(self, control):
        x, y, w, h = control_rect(control, self.dpi)
        # An option button takes clicks on its circle and caption only.
        at_x = x + h // 2 if control.startswith("opt") else x + w // 2
        self.trace.mark()
        self.display.xdotool("mousemove", "--window", self.main, str(at_x), str(y + h // 2),
                             "click", "1")

    def other_window(self):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            others = [w for w in self.display.visible_windows(self.app.pid) if w != self.main]
            if others:
                return others[0]
            time.sleep(0.05)
        return None

    def children(self):
        """The client's child windows as (x, y, width, height), from the X server."""
        out = subprocess.run(["xwininfo", "-tree", "-id", self.main], env=self.display.env,
                             capture_output=True, text=True, timeout=TIMEOUT).stdout
        return sorted((int(x), int(y), int(w), int(h)) for w, h, x, y in re.findall(
            r"\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+-?\d+\+-?\d+", out))


def check_layout(checks, at, session):
    """The window's place and size and every control's, from the X server."""
    dpi, display = session.dpi, session.display
    client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
    x, y, w, h = display.geometry(session.main)
    checks.check((w, h) == client, at + f"the X window's client is {client[0]} x {client[1]}",
                 f"{w} x {h}")
    place = tuple(pixels(t, dpi) for t in PLACE_TWIPS)
    checks.check((x, y) == place, at + f"the client area's top-left corner is at {place}",
                 f"{(x, y)}")
    wanted = sorted(control_rect(n, dpi) for n in LAYOUT)
    got = session.children()
    missing = [c for c in wanted if c not in got]
    checks.check(got == wanted, at + f"the X server has all {len(LAYOUT)} controls where the "
                 f"twips put them at {twips_per_pixel(dpi)} twips per pixel",
                 f"{len(got)} windows; not found: {missing[:4]}")
    return (w, h)


def check_message_box(checks, at, session):
    """Get Picture on the emptied list: the box's title and text read from the X server, its
    error sign at the scale of the text, closed by Return."""
    display, dpi = session.display, session.dpi
    session.click("cmdClear")
    session.trace.wait(r"caption lblImageCount 0")
    session.click("cmdGetPic")
    box = session.other_window()
    if not checks.check(box is not None, at + "Get Picture on the empty list shows a message box"):
        return
    title = subprocess.run(["xprop", "-id", box, "WM_NAME"], env=display.env,
                           capture_output=True, text=True, timeout=TIMEOUT).stdout
    checks.check(f'"{TITLE}"' in title, at + "the message box's title is the window's", title)
    # Its text selected with the mouse, as a user copies it, and read from the X selection.
    tree = subprocess.run(["xwininfo", "-tree", "-id", box], env=display.env,
                          capture_output=True, text=True, timeout=TIMEOUT).stdout
    parts = [tuple(map(int, m)) for m in re.findall(
        r"\n     0x[0-9a-f]+ .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)]
    icons = [p for p in parts if p[0] == p[1]]
    label = [p for p in parts if icons and p[3] == icons[0][3] and p[2] > icons[0][2]]
    text = ""
    if label:
        w, h, x, y = label[0]
        display.xdotool("mousemove", str(x + 1), str(y + 1), "mousedown", "1",
                        "mousemove", str(x + w - 2), str(y + h - 2), "mouseup", "1")
        deadline = time.monotonic() + 2
        while "Subscript" not in text and time.monotonic() < deadline:
            time.sleep(0.05)
            text = subprocess.run(["xclip", "-o", "-selection", "primary"], env=display.env,
                                  capture_output=True, text=True, timeout=TIMEOUT).stdout
    checks.check("Run-time error '9':" in text and "Subscript out of range" in text,
                 at + "its text, selected, is Run-time error '9': Subscript out of range",
                 repr(text[:120]))
    width = display.geometry(box)[2]
    session.box_size = display.geometry(box)[2:]
    said = session.trace.wait(r"message (\d+) (\d+)")
    checks.check(said and tuple(map(int, said.groups())) == session.box_size,
                 at + "the box's size in the trace is the X server's", str(said and said.groups()))
    checks.check(width >= 300 * dpi // 96, at + f"it is wide enough for its title ({width} px)")
    sign, wanted = error_sign_height(display.grab(box)), 32 * dpi // 96
    checks.check(wanted * 8 // 10 <= sign <= wanted,
                 at + f"its error sign is drawn at the text's scale, about {wanted} px", f"{sign} px")
    session.keys("Return")
    deadline = time.monotonic() + TIMEOUT
    while display.visible_windows(session.app.pid) != [session.main] and time.monotonic() < deadline:
        time.sleep(0.05)
    checks.check(display.visible_windows(session.app.pid) == [session.main],
                 at + "Return closes the message box")


# Every caption as the window shows it at start ('&' before an access key), the value labels
# as the load fills them.
CAPTIONS = {
    "cmdShow": "Show", "cmdGet": "Get Resource", "cmdGetPic": "Get Picture",
    "optStyle(0)": "&Normal", "optStyle(1)": "&Selected", "optStyle(2)": "&Disabled",
    "optStyle(3)": "Cu&t", "cmdClear": "Clear", "cmdSaveIcon": "&Save Icon",
    "cmdStrip": "Get Picture Strip->", "lblColour": "Colour Depth:", "lblWidth": "Width:",
    "lblHeight": "Height", "lblCount": "Image Count:", "lblDepth": "24 bit", "lblX": "24",
    "lblY": "24", "lblImageCount": str(IMAGE_COUNT),
}


def check_captions(checks, at, session):
    """What each control says at start, as the program's trace reads it from the controls;
    the warning is one sentence about the list's icon size."""
    said = {}
    for line in session.trace.lines_from(0):
        if line.startswith("activated"):
            break
        m = re.fullmatch(r"caption (\S+) (.*)", line)
        if m:
            said[m.group(1)] = m.group(2)
    wrong = {n: said.get(n) for n, text in CAPTIONS.items() if said.get(n) != text}
    checks.check(not wrong, at + f"the {len(CAPTIONS)} captions and values read as laid down",
                 str(wrong))
    warning = said.get("lblWarning", "")
    checks.check("24 x 24" in warning and warning.count(".") == 1 and warning.endswith("."),
                 at + "lblWarning warns in one sentence about saving icons of 24 x 24",
                 repr(warning))


class Scenario:
    """The window's pixels held against pictures worked out from the twips, the looks'
    arithmetic over the list's images and the system colours, step by step."""

    def __init__(self, checks, at, session):
        self.checks, self.at, self.session = checks, at, session
        self.display, self.dpi = session.display, session.dpi
        self.images = sample_images()

    def grab(self):
        return self.display.grab(self.session.main)

    def hold(self, what, want, settle=0.0):
        """The client area, controls left out, is `want` (waiting for the paint to come)."""
        time.sleep(settle)
        deadline = time.monotonic() + 3
        while True:
            controls = self.session.children()
            why = differences(self.grab(), want, controls)
            if why is None or time.monotonic() > deadline:
                return self.checks.check(why is None, self.at + what, why)
            time.sleep(0.05)

    def box(self, name):
        """A picture box's rectangle from the X server: the child window at its place."""
        x, y, _, _ = control_rect(name, self.dpi)
        return next((c for c in self.session.children() if c[:2] == (x, y)), None)

    def hold_box(self, what, name, size, contents):
        """A picture box of `size` from the X server, showing `contents` inside its border."""
        deadline = time.monotonic() + 3
        while True:
            rect = self.box(name)
            why = f"no window at {control_rect(name, self.dpi)[:2]}" if not rect else None
            if rect and rect[2:] != size:
                why = f"{rect[2]} x {rect[3]}, not {size[0]} x {size[1]}"
            elif rect:
                x, y, w, h = rect
                client = self.grab()
                inside = (x + 2, y + 2, min(x + w - 2, client.width), min(y + h - 2, client.height))
                why = differences(client.crop(inside), contents.crop(
                    (0, 0, inside[2] - inside[0], inside[3] - inside[1])))
            if why is None or time.monotonic() > deadline:
                return self.checks.check(why is None, self.at + what, why)
            time.sleep(0.05)

    def press(self, control, then):
        self.session.click(control)
        return self.session.trace.wait(then)

    def run(self, folder):
        looks = (("optStyle(3)", "cut"), ("optStyle(1)", "selected"),
                 ("optStyle(2)", "disabled"), ("optStyle(0)", "normal"))
        n = len(self.images)
        self.hold(f"at start the window shows its {n} images in the normal look, exactly",
                  window_picture(self.dpi, self.images, "normal"))
        before = "normal"
        for option, look in looks:
            self.press(option, rf"option {re.escape(option)}")
            self.hold(f"choosing {look} changes nothing before Show",
                      window_picture(self.dpi, self.images, before), settle=0.3)
            before = look
            self.press("cmdShow", rf"caption lblImageCount {n}")
            self.hold(f"Show draws the {look} look, exactly",
                      window_picture(self.dpi, self.images, look))
        self.picture_and_icon(folder)
        self.strip(n, "Get Picture Strip shows every image on its green")
        resources = resource_images()
        self.press("cmdGet", rf"caption lblImageCount {n + len(resources)}")
        self.hold(f"Get Resource adds its {len(resources)} images as they are, and Show draws "
                  f"all {n + len(resources)}", window_picture(self.dpi, self.images + resources,
                                                              "normal"))
        self.images = self.images + resources
        self.strip(len(self.images), "... and the strip grows past the window's edge")
        strip = self.box("picStrip")
        self.press("cmdClear", r"caption lblImageCount 0")
        self.hold("Clear empties the window", window_picture(self.dpi, [], "normal"))
        self.checks.check(self.box("picStrip") == strip and self.box("picIcon") is not None,
                          self.at + "... and both picture boxes keep their pictures' sizes")
        depth = [l for l in self.session.trace.lines_from(0) if l.startswith("caption lblDepth")]
        self.checks.check(depth == ["caption lblDepth 24 bit"],
                          self.at + "lblDepth says 24 bit, set once at load", str(depth))

    def picture_and_icon(self, folder):
        x, y, w, h = control_rect("picIcon", self.dpi)
        contents = Image.new("RGB", (w - 4, h - 4), SYS["face"])
        contents.paste(self.images[0][0], (0, 0), self.images[0][1])
        self.press("cmdGetPic", r"picture picIcon 24 24")
        self.hold_box("Get Picture shows image 1 from the top-left of picIcon, which keeps its "
                      "size", "picIcon", (w, h), contents)
        icon = os.path.join(folder, "Test.ico")
        if os.path.exists(icon):
            os.remove(icon)
        self.session.click("cmdSaveIcon")
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(icon) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.1)  # written whole
        why = "no Test.ico"
        if os.path.exists(icon):
            try:
                saved = Image.open(icon)
                saved.load()
                colours, mask = self.images[0]
                why = f"{saved.size}" if saved.size != (24, 24) else None
                if why is None:
                    rgba = saved.convert("RGBA")
                    alpha = rgba.split()[3].point(lambda v: 255 if v else 0)
                    why = differences(alpha.convert("RGB"), mask.convert("RGB")) or \
                        differences(Image.composite(rgba.convert("RGB"), colours, mask), colours)
            except OSError as error:
                why = str(error)
        self.checks.check(why is None, self.at + "Save Icon writes Test.ico: image 1, 24 x 24, "
                          "its mask as transparency", why)

    def strip(self, count, what):
        contents = Image.new("RGB", (24 * count, 24), STRIP_BACK)
        for p, (colours, mask) in enumerate(self.images[:count]):
            contents.paste(colours, (24 * p, 0), mask)
        self.press("cmdStrip", rf"picture picStrip {24 * count} 24")
        self.hold_box(what, "picStrip", (24 * count + 4, 28), contents)


def check_keyboard(checks, at, session, count):
    """Access keys, Tab, Return, keypad Enter and Space, as the program's trace says them;
    `count` images in the list to begin with."""
    trace, keys = session.trace, session.keys
    for key, option in (("alt+t", 3), ("alt+d", 2), ("alt+n", 0)):
        keys(key)
        checks.check(trace.wait(rf"option optStyle\({option}\)"),
                     at + f"{key.title()} selects optStyle({option})")
    begin = len(trace.lines)
    keys("alt+s")
    first = trace.wait(r"focus (optStyle\(1\)|cmdSaveIcon)")
    keys("alt+s")
    second = trace.wait(r"focus (optStyle\(1\)|cmdSaveIcon)")
    checks.check(first and second and first.group(1) != second.group(1),
                 at + "Alt+S moves the focus between Selected and Save Icon",
                 f"{first and first.group(1)}, {second and second.group(1)}")
    time.sleep(0.3)  # a press would show as a click or an option line by now
    pressed = [l for l in trace.lines_from(begin) if l.startswith(("click", "option"))]
    checks.check(not pressed, at + "... and presses neither", str(pressed))
    session.click("cmdGet")
    count += 26
    checks.check(trace.wait(r"click cmdGet") and trace.wait(rf"caption lblImageCount {count}"),
                 at + "a click on Get Resource adds 26 images")
    for key in ("Return", "KP_Enter", "space"):
        keys(key)
        count += 26
        checks.check(trace.wait(rf"caption lblImageCount {count}"),
                     at + f"{key} presses the focused Get Resource button")
    keys("Tab")
    checks.check(trace.wait(r"focus cmdShow"), at + "Tab goes from Get Resource to Show")
    keys("Tab")
    checks.check(trace.wait(r"focus picStrip"), at + "... and round to picStrip")
    session.click("cmdStrip")
    checks.check(trace.wait(rf"picture picStrip {24 * count} 24"),
                 at + f"Get Picture Strip shows {count} images of 24 x 24")


def run_window(checks, display, program, work, way, keyboard=False):
    """One session of the window; the row of the table: client, grid origin, a column, crisp."""
    at = f"{way.name} {way.dpi} dpi: "
    session = Session(display, program, work, way)
    try:
        if not checks.check(session.started(), at + "the window comes up, one window, active"):
            return None
        client = check_layout(checks, at, session)
        time.sleep(0.1)  # the first paint after the activate event's Show
        origin, column, crisp = check_grid(checks, at, display.grab(session.main), way.dpi)
        if keyboard:
            check_captions(checks, at, session)
            Scenario(checks, at, session).run(os.path.dirname(program))
            check_keyboard(checks, at, session, 0)
        check_message_box(checks, at, session)
        session.keys("alt+F4")
        try:
            status = session.app.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            status = None
        checks.check(status == 0, at + "closing the window ends the program with status 0",
                     f"status {status}")
        return (way.name, way.dpi, client, origin, column, crisp, session.box_size)
    finally:
        display.procs.stop(session.app)


def check_box_sizes(checks, rows):
    """Each dpi's message box is the same size whichever way the scale came."""
    by_dpi = {}
    for row in rows:
        if row and len(row) > 6 and row[6]:
            by_dpi.setdefault(row[1], {})[row[0]] = row[6]
    for dpi, sizes in sorted(by_dpi.items()):
        if len(sizes) > 1:
            checks.check(len(set(sizes.values())) == 1, f"{dpi} dpi: the message box is "
                         f"{' x '.join(map(str, next(iter(sizes.values()))))} every way "
                         f"({len(sizes)} ways)", str(sizes))


def run_monitors(checks, procs, program, work):
    """One X screen as two monitors of factors 1 and 2 side by side (RandR monitors, each a
    screen to the toolkit): the window takes the first monitor's factor and is placed on it,
    and laid out again from twips when it is moved onto the other, its images still exact;
    also when the denser monitor comes only once the window is up."""
    display = Display(procs, work)
    monitors = {"LEFT": ("1024/271x1664/440", "+0+0", "screen"),
                "RIGHT": ("1280/339x1664/440", "+1024+0", "none")}

    def set_monitor(name, primary):
        size, geometry, output = monitors[name]
        subprocess.run(["xrandr", "--setmonitor", ("*" if name == primary else "") + name,
                        size + geometry, output], env=display.env,
                       capture_output=True, timeout=TIMEOUT, check=True)

    try:
        for primary, start_dpi, later in (("LEFT", 96, False), ("RIGHT", 192, False),
                                          ("LEFT", 96, True)):
            for name in monitors:
                subprocess.run(["xrandr", "--delmonitor", name], env=display.env,
                               capture_output=True, timeout=TIMEOUT)
            for name in ("LEFT",) if later else monitors:
                set_monitor(name, primary)
            at = f"monitors LEFT=1, RIGHT=2, {primary} first" + \
                (", RIGHT added after start: " if later else ": ")
            way = Way("monitors", start_dpi, QT_SCREEN_SCALE_FACTORS="LEFT=1;RIGHT=2")
            session = Session(display, program, work, way)
            try:
                if not checks.check(session.started(), at + "the window comes up"):
                    continue
                if later:  # denser than any monitor the window was laid out for at start
                    set_monitor("RIGHT", primary)
                    time.sleep(0.5)  # the toolkit takes the new monitor as a screen
                origin = (0 if primary == "LEFT" else 1024, 0)
                check_on_monitor(checks, at + "at start, ", session, start_dpi, origin)
                if primary == "LEFT":
                    for x, dpi in ((1100, 192), (100, 96)):
                        session.trace.mark()
                        display.xdotool("windowmove", session.main, str(x), "200")
                        client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
                        checks.check(session.trace.wait(rf"window {client[0]} {client[1]} dpi {dpi}"),
                                     at + f"moved to x {x}, it is laid out again at {dpi} dpi")
                        check_on_monitor(checks, at + f"moved to x {x}, ", session, dpi, None)
                    if later:  # the list makes its pictures on the surface made for RIGHT
                        session.click("cmdStrip")
                        checks.check(session.trace.wait(rf"picture picStrip {24 * IMAGE_COUNT} 24"),
                                     at + "then Get Picture Strip shows every image")
            finally:
                procs.stop(session.app)
    finally:
        procs.stop(display.wm)
        procs.stop(display.xvfb)


def check_on_monitor(checks, at, session, dpi, origin):
    """The client's size, its place from the monitor's `origin` (None: not looked at), every
    control and the grid, exactly, at `dpi`."""
    session.dpi = dpi
    client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
    deadline = time.monotonic() + TIMEOUT
    while session.display.geometry(session.main)[2:] != client and time.monotonic() < deadline:
        time.sleep(0.05)
    x, y, w, h = session.display.geometry(session.main)
    checks.check((w, h) == client, at + f"the client is {client[0]} x {client[1]}", f"{w} x {h}")
    if origin:
        place = tuple(o + pixels(t, dpi) for o, t in zip(origin, PLACE_TWIPS))
        checks.check((x, y) == place, at + f"its top-left corner is at {place}, on that monitor",
                     f"{(x, y)}")
    wanted = sorted(control_rect(n, dpi) for n in LAYOUT)
    checks.check(session.children() == wanted,
                 at + f"all {len(LAYOUT)} controls are where the twips put them at {dpi} dpi")
    Scenario(checks, at, session).hold(
        "its images are drawn again, 24 x 24 and exact", window_picture(dpi, sample_images(), "normal"))


def run_eight_bit(checks, procs, program, work):
    display = Display(procs, work, depth=8)
    try:
        # The line comes with the first paint, which a scripted run may end before: so the
        # plain window, stopped once the line came or the time is up.
        app = procs.start([program], env=display.env, cwd=work, text=True,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        said = Trace(app.stderr)
        line = r".*cannot draw on this display \(8 bits per pixel\).*"
        for _ in range(TIMEOUT):
            if said.wait(line, timeout=1):
                break
            # A window mapped while the window manager was still starting may wait for an
            # expose that never comes: the server asks every window to repaint.
            subprocess.run(["xrefresh"], env=display.env, timeout=TIMEOUT)
        time.sleep(0.3)  # a second line would come with the next paint
        procs.stop(app)
        errors = [l for l in said.lines_from(0) if "XDG_RUNTIME_DIR" not in l]
        checks.check(len(errors) == 1 and "cannot draw on this display (8 bits per pixel)" in errors[0],
                     "8-bit display: one line says the toolkit cannot draw there",
                     f"{len(errors)} lines: {errors[:3]}")
        out = subprocess.run([program, "--trace", "--click", "cmdGet", "--click", "cmdShow"],
                             env=display.env, cwd=work, capture_output=True, text=True,
                             timeout=TIMEOUT * 2)
        checks.check(out.returncode == 0 and
                     f"caption lblImageCount {IMAGE_COUNT + 26}" in out.stdout.splitlines(),
                     "8-bit display: the program goes on, and Get Resource adds its 26 images",
                     f"status {out.returncode}")
    finally:
        procs.stop(display.wm)
        procs.stop(display.xvfb)


class Weston:
    """Weston drawing with pixman at an output scale, without a panel: its headless backend,
    or, given an X display, its X11 backend in a window there, whose seat takes the X
    server's input."""

    BACKGROUND = (32, 64, 96)  # no colour of the window

    def __init__(self, procs, work, scale, x_display=None, scales=()):
        """`scales`, with an X display: one output of each scale, side by side, in windows
        there (the X11 backend makes several outputs; the headless one here makes one)."""
        self.procs, self.scale, self.x_display = procs, scale, x_display
        name = "-".join(map(str, scales)) or str(scale)
        self.runtime = tempfile.mkdtemp(prefix=f"weston-{name}-", dir=work)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nbackground-color=0xff%02x%02x%02x\npanel-position=none\n"
                    % self.BACKGROUND)
            for i, each in enumerate(scales):
                f.write(f"[output]\nname=screen{i}\nscale={each}\n")
        self.socket = f"crvn-{os.getpid()}-{name}"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = os.path.join(self.runtime, "weston.log")
        # Sizes in the output's own units, which its scale multiplies.
        backend = ["--backend=headless-backend.so", "--width=1280", "--height=1024"]
        if x_display:
            backend = ["--backend=x11-backend.so", f"--width={1200 // scale}",
                       f"--height={900 // scale}"]
        if scales:  # each output's scale from its section (--scale would be every output's)
            backend = ["--backend=x11-backend.so", f"--output-count={len(scales)}",
                       "--width=640", "--height=480"]
        self.proc = procs.start(
            ["weston", *backend, "--use-pixman", *([] if scales else [f"--scale={scale}"]),
             f"--socket={self.socket}",
             "-c", config, "--idle-time=0", "--debug", f"--log={self.log}"],
            env=dict(env, DISPLAY=x_display.name) if x_display else env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while not os.path.exists(os.path.join(self.runtime, self.socket)):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError(self._why())
            time.sleep(0.05)
        self.env = dict(env, WAYLAND_DISPLAY=self.socket, QT_QPA_PLATFORM="wayland",
                        QT_WAYLAND_DISABLE_WINDOWDECORATION="1")

    def _why(self):
        try:
            with open(self.log) as f:
                lines = [l.strip() for l in f if l.strip()]
            return lines[-1] if lines else "no output"
        except OSError:
            return "no log"

    def screenshot(self):
        """What the compositor shows, in output pixels."""
        before = set(os.listdir(self.runtime))
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=self.runtime,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        made = [f for f in set(os.listdir(self.runtime)) - before if f.endswith(".png")]
        if not made:
            return None
        path = os.path.join(self.runtime, made[0])
        picture = Image.open(path).convert("RGB")
        os.remove(path)
        return picture

    def stop(self):
        self.procs.stop(self.proc)


def window_in(picture):
    """The box of the rows and columns that are mostly not the compositor's background (each
    channel more than 8 levels from it: the window is a few levels dark while it fades in).
    A pointer the compositor draws is too small to count."""
    r, g, b = ImageChops.difference(picture, Image.new("RGB", picture.size,
                                                       Weston.BACKGROUND)).split()
    mask = ImageChops.lighter(ImageChops.lighter(r, g), b).point(lambda v: 255 if v > 8 else 0)
    least = 100  # pixels of a row or column, more than a pointer has
    w, h = picture.size
    columns = mask.resize((w, 1), Image.BOX).point(lambda v: 255 if v * h > 255 * least else 0)
    rows = mask.resize((1, h), Image.BOX).point(lambda v: 255 if v * w > 255 * least else 0)
    across, down = columns.getbbox(), rows.getbbox()
    return across and down and (across[0], down[1], across[2], down[3])


def wayland_differences(weston, dpi, want, timeout=TIMEOUT):
    """None once the compositor shows the client area as `want`, controls left out; waits
    for the window to fade in and be drawn. Else how it differs at the end."""
    client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
    controls = [control_rect(n, dpi) for n in LAYOUT]
    why = "no window in the compositor's screenshot"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        picture = weston.screenshot()
        box = picture and window_in(picture)
        if box:
            why = differences(picture.crop((box[0], box[1], box[0] + client[0],
                                            box[1] + client[1])), want, controls)
            if why is None:
                return None
        time.sleep(0.1)
    return why


def drawn_window(shoot, dpi, scale):
    """The picture `shoot` gives once it shows the window at `dpi` drawn in the normal look,
    exactly, in a surface of whole units of `scale`; the window's box in it; None, or how it
    differs at the end."""
    client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
    shown = tuple(-(-n // scale) * scale for n in client)
    # The window fades in: its colours are a few levels dark until the compositor's
    # fade is over, after about a second; from then on they are exact.
    want = window_picture(dpi, sample_images(), "normal")
    controls = [control_rect(n, dpi) for n in LAYOUT]
    picture, box, why = None, None, "no screenshot"
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:  # until the compositor shows the drawn window
        picture = shoot()
        box = picture and window_in(picture)
        why = f"a window of {box and (box[2] - box[0], box[3] - box[1])}, not {shown}"
        if box and (box[2] - box[0], box[3] - box[1]) == shown:
            why = differences(picture.crop((box[0], box[1], box[0] + client[0],
                                            box[1] + client[1])), want, controls)
            if why is None:
                break
        time.sleep(0.1)
    return picture, box, why


def run_wayland(checks, procs, program, work, scale):
    at = f"Wayland, output scale {scale}: "
    try:
        weston = Weston(procs, work, scale)
    except (RuntimeError, OSError) as error:
        return f"weston cannot start here ({error})"
    dpi = 96 * scale
    try:
        app = procs.start([program, "--trace"], env=weston.env, cwd=work, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        trace = Trace(app.stdout)
        if not checks.check(trace.wait(r"activated .*"), at + "the window comes up"):
            return None
        client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
        # A surface is a whole number of units of the output's scale: an odd client size at
        # scale 2 gets one more column or row.
        shown = tuple(-(-n // scale) * scale for n in client)
        picture, box, why = drawn_window(weston.screenshot, dpi, scale)
        size = box and (box[2] - box[0], box[3] - box[1])
        checks.check(size == shown, at + f"the compositor shows a client of {client[0]} x "
                     f"{client[1]} ({dpi} dpi) in a surface of {shown[0]} x {shown[1]}", f"{size}")
        checks.check(why is None, at + "once faded in, the window shows its images in the "
                     "normal look, exactly", why)
        row = None
        if box:
            origin, column, crisp = check_grid(checks, at, picture.crop(box), dpi)
            row = (f"Wayland output scale {scale}", dpi, size, origin, column, crisp)
        procs.stop(app)
        # Save Icon: the program's own clicks, since there is no seat to click with.
        folder = os.path.dirname(program)
        icon = os.path.join(folder, "Test.ico")
        if os.path.exists(icon):
            os.remove(icon)
        out = subprocess.run([program, "--click", "cmdGetPic", "--click", "cmdSaveIcon"],
                             env=weston.env, cwd=work, capture_output=True, text=True,
                             timeout=TIMEOUT)
        header = open(icon, "rb").read(8) if os.path.exists(icon) else b""
        checks.check(out.returncode == 0 and header[:6] == b"\0\0\1\0\1\0" and header[6:8] == b"\x18\x18",
                     at + "Save Icon writes Test.ico, one 24 x 24 image", f"{out.returncode} {header!r}")
        return row
    finally:
        weston.stop()


def super_drag(display, window, start, end):
    """The compositor's move: Super and the left button held, from `start` to `end` (pixels
    of the output's X window). The X server sends the motion to the window the press was in,
    so the pointer stops at that output's edge."""
    display.xdotool("mousemove", "--window", window, *map(str, start))
    display.xdotool("keydown", "Super_L", "sleep", "0.1", "mousedown", "1", "sleep", "0.1")
    for i in range(1, 9):
        display.xdotool("mousemove", "--window", window, str(start[0] + (end[0] - start[0]) * i // 8),
                        str(start[1] + (end[1] - start[1]) * i // 8), "sleep", "0.03")
    display.xdotool("mouseup", "1", "sleep", "0.05", "keyup", "Super_L", "sleep", "0.1")


def run_wayland_outputs(checks, procs, display, program, work):
    """Weston with two outputs of scale 1 and 2 side by side (its X11 backend, in windows on
    the X display): the window laid out at the scale of the output it comes up on, drawn 1:1
    there, and laid out again from twips when it is moved onto the other output."""
    at = "Wayland, outputs of scale 1 and 2: "
    try:
        weston = Weston(procs, work, 1, x_display=display, scales=(1, 2))
    except (RuntimeError, OSError) as error:
        return f"weston cannot make two outputs here ({error})"
    try:
        found, deadline = [], time.monotonic() + TIMEOUT
        while len(found) < 2 and time.monotonic() < deadline:
            found = display.xdotool("search", "--class", "^Weston Compositor$").split()
            time.sleep(0.05)
        if len(found) != 2:
            return f"weston made {len(found)} output windows, not 2"
        outputs = sorted(found, key=lambda w: display.geometry(w)[2])  # scale 1 first: smaller
        display.xdotool("windowmove", outputs[0], "0", "0")
        display.xdotool("windowmove", outputs[1], "700", "0")
        for start in (0, 1):
            said = run_wayland_move(checks, procs, display, program, weston, outputs, start,
                                    at + f"coming up on the scale-{start + 1} output: ")
            if said:
                print(f"SKIPPED {at}{said}")
        return None
    finally:
        weston.stop()


def run_wayland_move(checks, procs, display, program, weston, outputs, start, at):
    """One run of the window on the output `start`, then moved onto the other one."""
    # The shell opens a window on the output the pointer is on: its far corner.
    width, height = display.geometry(outputs[start])[2:]
    display.xdotool("mousemove", "--window", outputs[start], str(width - 2), str(height - 2))
    # Protocol lines on standard error: they say whether the compositor told the window
    # that it left an output.
    app = procs.start([program, "--trace"], env=dict(weston.env, WAYLAND_DEBUG="client"),
                      cwd=os.path.dirname(program), text=True, stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE)
    trace, protocol = Trace(app.stdout), Trace(app.stderr)
    try:
        if not checks.check(trace.wait(r"activated .*"), at + "the window comes up"):
            return None
        box = None
        for output, what in ((start, "at start"), (1 - start, "moved onto the other output")):
            scale = output + 1
            dpi = 96 * scale
            client = tuple(pixels(t, dpi) for t in CLIENT_TWIPS)
            # A move is done when the button is up; the new layout follows at once.
            laid = trace.wait(rf"window {client[0]} {client[1]} dpi {dpi}",
                              timeout=TIMEOUT if output == start else 2)
            if not laid and output != start:
                surfaces = [m.group(1) for m in re.finditer(
                    r"wl_keyboard@\d+\.enter\(\d+, wl_surface@(\d+)", "\n".join(protocol.lines_from(0)))]
                left = surfaces and any(re.search(rf"wl_surface@{surfaces[-1]}\.leave\(", l)
                                        for l in protocol.lines_from(0))
                if not left:
                    return ("the compositor sent the window no leave event as it moved off its "
                            "first output, so the toolkit keeps it there")
            checks.check(laid, at + f"{what}, it is laid out at {dpi} dpi ({client[0]} x {client[1]})")
            picture, box, why = drawn_window(lambda: display.grab(outputs[output]), dpi, scale)
            checks.check(why is None, at + f"{what}, the output shows it 1:1 in the normal look, "
                         "exactly", why)
            if box:
                check_grid(checks, at + what + ", ", picture.crop(box), dpi)
            if output != start or not box:
                break
            trace.mark()
            # Onto the other output in two moves: to the first output's edge, where it lies
            # across both, then on from within the other output's window.
            if start == 0:
                y = box[1] + 20
                super_drag(display, outputs[0], (box[0] + 20, y), (width + 200, y))
                super_drag(display, outputs[1], (20, 2 * y), (220, 2 * y))
            else:
                x, y = box[2] - 20, box[1] + 20
                super_drag(display, outputs[1], (x, y), (-400, y))
                edge = display.geometry(outputs[0])[2]
                super_drag(display, outputs[0], (edge - 20, y // 2), (edge - 120, y // 2))
        return None
    finally:
        procs.stop(app)


def run_wayland_input(checks, procs, display, program, work, x_box, scale=2):
    """Keys and a message box under Wayland: weston in a window on the X display passes the
    X server's keys to its clients. What the keys did is the program's trace; the message
    box is seen in the compositor's screenshot (its sign the only red there: the grid is
    cleared first)."""
    at = f"Wayland with a seat, output scale {scale}: "
    try:
        weston = Weston(procs, work, scale, x_display=display)
    except (RuntimeError, OSError) as error:
        return f"weston cannot start in a window here ({error})"
    dpi, app = 96 * scale, None
    try:
        found = []
        deadline = time.monotonic() + TIMEOUT
        while not found and time.monotonic() < deadline:  # its window may come after its socket
            found = display.xdotool("search", "--class", "^Weston Compositor$").split()
            time.sleep(0.05)
        app = procs.start([program, "--trace"], env=weston.env, cwd=work, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        trace = Trace(app.stdout)
        if not checks.check(found and trace.wait(r"activated .*"), at + "the window comes up"):
            return None
        display.xdotool("windowfocus", "--sync", found[0])
        # The compositor draws its pointer where the X pointer last crossed its window: into
        # its far corner, away from ours.
        display.xdotool("mousemove", "--window", found[0], "1195", "895")

        def keys(*names):
            trace.mark()
            display.xdotool("key", "--clearmodifiers", *names)

        # Only keys: this seat's pointer does not follow the X server's warps. The first key
        # goes to the compositor's focus, which then passes to the window.
        keys("shift")
        time.sleep(0.3)
        # The looks and the options: Cut chosen shows nothing until Show; then Normal again,
        # and the focus back round to picStrip, where it started.
        images = sample_images()
        for key, then, look, what in (
                (None, None, "normal", "at start the window shows its images, exactly"),
                ("alt+t", "option optStyle\\(3\\)", "normal", "choosing Cut changes nothing before Show"),
                ("Tab", "focus picIcon", None, None), ("Tab", "focus cmdGetPic", None, None),
                ("Tab", "focus cmdGet", None, None), ("Tab", "focus cmdShow", None, None),
                ("space", f"caption lblImageCount {IMAGE_COUNT}", "cut", "Show draws the cut look, exactly"),
                ("alt+n", "option optStyle\\(0\\)", None, None), ("Tab", "focus picIcon", None, None),
                ("Tab", "focus cmdGetPic", None, None), ("Tab", "focus cmdGet", None, None),
                ("Tab", "focus cmdShow", None, None), ("Tab", "focus picStrip", None, None)):
            if key:
                keys(key)
                checks.check(trace.wait(then), at + f"{key}: {then.replace(chr(92), '')}")
            if look:
                time.sleep(0.3 if key and key != "space" else 0)  # a wrong redraw would be there
                why = wayland_differences(weston, dpi, window_picture(dpi, images, look))
                checks.check(why is None, at + what, why)
        for key, then in (("Tab", "focus cmdStrip"), ("Tab", "focus cmdSaveIcon"),
                          ("Tab", "focus cmdClear"), ("space", "caption lblImageCount 0"),
                          ("Tab", "focus optStyle\\(0\\)"), ("alt+t", "option optStyle\\(3\\)"),
                          ("Tab", "focus picIcon"), ("Tab", "focus cmdGetPic"),
                          ("Return", "error 9 .*Subscript out of range")):
            keys(key)
            checks.check(trace.wait(then), at + f"{key}: {then.replace(chr(92), '')}")
        said = trace.wait(r"message (\d+) (\d+)")
        size = said and tuple(map(int, said.groups()))
        checks.check(size and size == x_box, at + f"the message box is {x_box} as on X at {dpi} dpi",
                     f"{size}")
        sign, wanted = 0, 32 * dpi // 96
        deadline = time.monotonic() + TIMEOUT
        while not wanted * 8 // 10 <= sign <= wanted and time.monotonic() < deadline:
            sign = error_sign_height(weston.screenshot())
        checks.check(wanted * 8 // 10 <= sign <= wanted,
                     at + f"the compositor shows the message box, its error sign about {wanted} px",
                     f"{sign} px")
        keys("Return")
        deadline = time.monotonic() + TIMEOUT
        while sign and time.monotonic() < deadline:
            sign = error_sign_height(weston.screenshot())
        checks.check(sign == 0, at + "Return closes the message box")
        return None
    finally:
        if app:
            procs.stop(app)
        weston.stop()


def main():
    args = sys.argv[1:]
    all_ways, x_only = "--all-ways" in args, "--x-only" in args
    args = [a for a in args if a not in ("--all-ways", "--x-only")]
    if len(args) != 1:
        print(__doc__)
        return 2
    program = os.path.abspath(args[0])
    tools = ("Xvfb", "openbox", "xdotool", "xrdb", "xrefresh", "xwininfo", "xprop", "xclip")
    missing = [t for t in tools if not shutil.which(t)]
    checks, procs = Checks(), Processes()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="crvn-display-") as work:
        # The program and a sample of solid cells in a folder of their own, so that nothing
        # it writes lands in the build.
        app_dir = os.path.join(work, "app")
        os.mkdir(app_dir)
        shutil.copy2(program, app_dir)
        write_sample(os.path.join(app_dir, "256-1.bmp"))
        program = os.path.join(app_dir, os.path.basename(program))
        try:
            display = Display(procs, work) if not missing else None
        except (RuntimeError, OSError) as error:
            missing, display = [str(error)], None
        if display is None:
            procs.stop_all()
            reason = f"no X server can be started here ({', '.join(missing)})"
            if os.environ.get("CI"):
                print(f"FAIL real-display tests: {reason}")
                return 1
            print(f"SKIPPED real-display tests: {reason}")
            return 0
        rows = []
        try:
            if all_ways:
                runs = [(w, False) for dpi in (96, 120, 144, 192, 288) for w in ways_at(dpi)]
                runs += [(w, False) for w in FACTOR_TEXTS]
            else:
                runs = [(Way("Xft.dpi", 96, xft=96), True), (Way("Xft.dpi", 120, xft=120), False),
                        (Way("Xft.dpi", 144, xft=144), False), (Way("Xft.dpi", 192, xft=192), True),
                        (Way("QT_SCREEN_SCALE_FACTORS", 192, QT_SCREEN_SCALE_FACTORS="2"), False),
                        (Way("QT_SCALE_FACTOR", 120, QT_SCALE_FACTOR="1.25"), False)]
                runs += [(w, False) for w in FACTOR_TEXTS]
                runs += [(Way("Xft.dpi", 288, xft=288), False),
                         (Way("QT_SCALE_FACTOR", 288, QT_SCALE_FACTOR="3"), False),
                         (Way("QT_SCREEN_SCALE_FACTORS", 288, QT_SCREEN_SCALE_FACTORS="3"), False)]
            for way, keyboard in runs:
                rows.append(run_window(checks, display, program, work, way, keyboard))
            if x_only:
                print("SKIPPED Wayland: --x-only")
            elif not shutil.which("weston"):
                print("SKIPPED Wayland: weston is not installed")
            else:
                for scale in (1, 2):
                    row = run_wayland(checks, procs, program, work, scale)
                    if isinstance(row, str):
                        print(f"SKIPPED Wayland: {row}")
                        break
                    rows.append(row)
                else:
                    x_box = next((r[6] for r in rows if r and r[1] == 192 and len(r) > 6), None)
                    said = run_wayland_input(checks, procs, display, program, work, x_box)
                    if said:
                        print(f"SKIPPED Wayland keys and message box: {said}")
                    said = run_wayland_outputs(checks, procs, display, program, work)
                    if said:
                        print(f"SKIPPED Wayland with two outputs: {said}")
            check_box_sizes(checks, rows)
            run_monitors(checks, procs, program, work)
            procs.stop(display.wm)
            procs.stop(display.xvfb)
            run_eight_bit(checks, procs, program, work)
        finally:
            procs.stop_all()
    print("way | dpi | client | grid origin | images a column | crisp | message box")
    for row in rows:
        if row:
            print(" | ".join(str(v) for v in row))
    print(f"real-display: {time.monotonic() - started:.1f} s")
    print(f"real-display: {checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
