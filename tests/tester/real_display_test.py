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
24 pixels of it. Real input goes through the XTest extension (xdotool); the program's
--trace lines only say when something happened and what the keys did. Then an 8-bit
display, where the toolkit cannot draw.

Under Wayland (weston's headless backend) at output scale 1 and 2 the window is found in
the compositor's screenshot: its size, its grid and its images, and Save Icon's file. The
headless backend has no seat, so keys and a message box are tried at scale 2 under weston's
X11 backend, in a window on the Xvfb whose input it passes on. Where weston cannot start,
one line says so and Wayland is skipped.

Every process started here is stopped by its process id.

Usage: real_display_test.py PROGRAM [--all-ways]
--all-ways runs every way of setting a scale at every dpi and prints the table of what was
measured. Skips, with one line, where no X server can be started; with CI set in the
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
    """An Xvfb server with openbox on it."""

    def __init__(self, procs, work, depth=24):
        self.procs = procs
        read_end, write_end = os.pipe()
        self.xvfb = procs.start(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"1280x1024x{depth}",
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


def write_sample(path):
    strip = Image.new("RGB", (24 * len(SAMPLE), 24))
    for i, colour in enumerate(SAMPLE):
        strip.paste(colour, (24 * i, 0, 24 * i + 24, 24))
    strip.save(path, "BMP")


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
    places = grid_places(dpi, len(SAMPLE))
    seen = [box[:2] if box else None for box, _ in cells]
    crisp = all(box and box[2] - box[0] == 24 and box[3] - box[1] == 24 and n == 24 * 24
                for box, n in cells)
    checks.check(seen == places, at + f"the Show grid's {len(SAMPLE)} images are found from "
                 f"{places[0]}, {sum(1 for p in places if p[0] == places[0][0])} a column",
                 f"found {seen[:3]}... {seen[-1]}")
    checks.check(crisp, at + "every image is 24 x 24 pixels of its own colour: crisp",
                 str([(b, n) for b, n in cells if not b or n != 576][:3]))
    column = sum(1 for p in seen if p and seen[0] and p[0] == seen[0][0])
    return seen[0], column, crisp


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


def check_keyboard(checks, at, session):
    """Access keys, Tab, Return, keypad Enter and Space, as the program's trace says them."""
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
    count = len(SAMPLE)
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
            check_keyboard(checks, at, session)
        check_message_box(checks, at, session)
        session.keys("alt+F4")
        try:
            status = session.app.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            status = None
        checks.check(status == 0, at + "closing the window ends the program with status 0",
                     f"status {status}")
        return (way.name, way.dpi, client, origin, column, crisp)
    finally:
        display.procs.stop(session.app)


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
                     f"caption lblImageCount {len(SAMPLE) + 26}" in out.stdout.splitlines(),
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

    def __init__(self, procs, work, scale, x_display=None):
        self.procs, self.scale, self.x_display = procs, scale, x_display
        self.runtime = tempfile.mkdtemp(prefix=f"weston-{scale}-", dir=work)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nbackground-color=0xff%02x%02x%02x\npanel-position=none\n"
                    % self.BACKGROUND)
        self.socket = f"crvn-{os.getpid()}-{scale}"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        self.log = os.path.join(self.runtime, "weston.log")
        # Sizes in the output's own units, which its scale multiplies.
        backend = ["--backend=headless-backend.so", "--width=1280", "--height=1024"]
        if x_display:
            backend = ["--backend=x11-backend.so", f"--width={1200 // scale}",
                       f"--height={900 // scale}"]
        self.proc = procs.start(
            ["weston", *backend, "--use-pixman", f"--scale={scale}", f"--socket={self.socket}",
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
    """The box of everything that is not the compositor's background (each channel more than
    8 levels from it: the headless backend's screenshots are a few levels darker)."""
    r, g, b = ImageChops.difference(picture, Image.new("RGB", picture.size,
                                                       Weston.BACKGROUND)).split()
    return ImageChops.lighter(ImageChops.lighter(r, g), b).point(
        lambda v: 255 if v > 8 else 0).getbbox()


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
        picture, box, before = None, None, None
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:  # until the compositor shows the drawn window
            picture = weston.screenshot()
            box = picture and window_in(picture)
            shot = box and picture.crop(box).tobytes()
            if box and (box[2] - box[0], box[3] - box[1]) == shown and shot == before:
                break
            before = shot
            time.sleep(0.1)
        size = box and (box[2] - box[0], box[3] - box[1])
        checks.check(size == shown, at + f"the compositor shows a client of {client[0]} x "
                     f"{client[1]} ({dpi} dpi) in a surface of {shown[0]} x {shown[1]}", f"{size}")
        row = None
        if box:
            # Weston's screenshots give colours a few levels darker than drawn.
            origin, column, crisp = check_grid(checks, at, picture.crop(box), dpi, tolerance=12)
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


def run_wayland_input(checks, procs, display, program, work, scale=2):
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

        def keys(*names):
            trace.mark()
            display.xdotool("key", "--clearmodifiers", *names)

        # Only keys: this seat's pointer does not follow the X server's warps. The first key
        # goes to the compositor's focus, which then passes to the window.
        keys("shift")
        time.sleep(0.3)
        for key, then in (("Tab", "focus cmdStrip"), ("Tab", "focus cmdSaveIcon"),
                          ("Tab", "focus cmdClear"), ("space", "caption lblImageCount 0"),
                          ("Tab", "focus optStyle\\(0\\)"), ("alt+t", "option optStyle\\(3\\)"),
                          ("Tab", "focus picIcon"), ("Tab", "focus cmdGetPic"),
                          ("Return", "error 9 .*Subscript out of range")):
            keys(key)
            checks.check(trace.wait(then), at + f"{key}: {then.replace(chr(92), '')}")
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
    all_ways = "--all-ways" in args
    args = [a for a in args if a != "--all-ways"]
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
                runs = [(w, False) for dpi in (96, 120, 144, 192) for w in ways_at(dpi)]
            else:
                runs = [(Way("Xft.dpi", 96, xft=96), True), (Way("Xft.dpi", 120, xft=120), False),
                        (Way("Xft.dpi", 144, xft=144), False), (Way("Xft.dpi", 192, xft=192), True),
                        (Way("QT_SCREEN_SCALE_FACTORS", 192, QT_SCREEN_SCALE_FACTORS="2"), False),
                        (Way("QT_SCALE_FACTOR", 120, QT_SCALE_FACTOR="1.25"), False)]
            for way, keyboard in runs:
                rows.append(run_window(checks, display, program, work, way, keyboard))
            if not shutil.which("weston"):
                print("SKIPPED Wayland: weston is not installed")
            else:
                for scale in (1, 2):
                    row = run_wayland(checks, procs, program, work, scale)
                    if isinstance(row, str):
                        print(f"SKIPPED Wayland: {row}")
                        break
                    rows.append(row)
                else:
                    said = run_wayland_input(checks, procs, display, program, work)
                    if said:
                        print(f"SKIPPED Wayland keys and message box: {said}")
            procs.stop(display.wm)
            procs.stop(display.xvfb)
            run_eight_bit(checks, procs, program, work)
        finally:
            procs.stop_all()
    print("way | dpi | client | grid origin | images a column | crisp")
    for row in rows:
        if row:
            print(" | ".join(str(v) for v in row))
    print(f"real-display: {time.monotonic() - started:.1f} s")
    print(f"real-display: {checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
