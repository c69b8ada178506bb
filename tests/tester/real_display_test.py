#!/usr/bin/env python3
"""The tester window on a real X server, driven as a user would.

Starts Xvfb with a small window manager (openbox), runs the program in it at 96 and at
120 dots per inch (the desktop's Xft.dpi, which the toolkit reads), sends real input
events through the XTest extension (xdotool: clicks on buttons, Alt+letters, Tab,
Space, Return, keypad Enter), and checks the window's size and pixels, where its
controls are, what its labels say and what the keys do (the program's --trace lines).
Then an 8-bit display, where the toolkit cannot draw. Every process it starts is
stopped by its process id.

Usage: real_display_test.py PROGRAM
Skips, with one line, where no X server can be started; with CI set in the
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


def pixels(twips, twips_per_pixel):
    return int(round(twips)) // twips_per_pixel


def control_rect(name, tpp):
    left, top, width, height = LAYOUT[name]
    x, y = pixels(left, tpp), pixels(top, tpp)
    return (x, y, pixels(left + width, tpp) - x, pixels(top + height, tpp) - y)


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
        out = self.xdotool("search", "--onlyvisible", "--pid", str(pid), "--name", ".")
        return [w for w in out.split() if w]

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


def offscreen_picture(program, work, dpi, clicks, name):
    """The same window drawn by the program offscreen, as the reference for pixels."""
    path = os.path.join(work, name)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_FONT_DPI=str(dpi))
    args = [program]
    for click in clicks:
        args += ["--click", click]
    subprocess.run(args + ["--screenshot", path], env=env, check=True, timeout=TIMEOUT,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Image.open(path).convert("RGB")


def same_pixels(a, b, box):
    return a.size == b.size and ImageChops.difference(a.crop(box), b.crop(box)).getbbox() is None


def grid_cells(picture, tpp, count):
    """Each image's 24 x 24 cell of the Show grid, in drawing order."""
    start_x, start_y = pixels(60 + 1575, tpp), pixels(1080, tpp)
    bottom = pixels(5220, tpp)
    cells, x, y = [], start_x, start_y
    for _ in range(count):
        cells.append(picture.crop((x, y, x + 24, y + 24)).tobytes())
        y += 26
        if y + 26 > bottom:
            x, y = x + 26, start_y
    return cells


def run_window(checks, display, program, work, dpi):
    """One session of the window at `dpi`; the grid cells of its last Show."""
    tpp = 1440 // dpi
    display.set_dpi(dpi)
    procs = display.procs
    app = procs.start([program, "--trace"], env=display.env, cwd=work, text=True,
                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    trace = Trace(app.stdout)
    at = f"{dpi} dpi: "
    try:
        if not checks.check(trace.wait(r"focus picStrip") and trace.wait(r"activated .*"),
                            at + "the window comes up active, with the focus on picStrip"):
            return None
        lines = trace.lines_from(0)
        client = tuple(pixels(t, tpp) for t in CLIENT_TWIPS)
        checks.check(f"window {client[0]} {client[1]} dpi {dpi}" in lines,
                     at + f"the program lays out {client[0]} x {client[1]} at {dpi} dpi")
        placed = {m.group(1): tuple(map(int, m.group(2, 3, 4, 5)))
                  for m in (re.fullmatch(r"control (\S+) (\d+) (\d+) (\d+) (\d+)", l)
                            for l in lines) if m}
        wrong = [n for n in LAYOUT if placed.get(n) != control_rect(n, tpp)]
        checks.check(not wrong, at + f"every control where the twips put it at {tpp} twips "
                     "per pixel", f"misplaced: {wrong}")
        captions = {"lblDepth": "24 bit", "lblX": "24", "lblY": "24", "lblImageCount": "16",
                    "lblHeight": "Height", "lblCount": "Image Count:"}
        missing = [n for n, c in captions.items() if f"caption {n} {c}" not in lines]
        checks.check(not missing, at + "the labels read 24 bit, 24, 24 and 16",
                     f"wrong: {missing}")

        windows = display.visible_windows(app.pid)
        main = windows[0] if len(windows) == 1 else None
        if not checks.check(main is not None, at + "one window on the display", str(windows)):
            return None
        size = display.geometry(main)[2:]
        checks.check(size == client, at + f"the X window's client is {client[0]} x {client[1]}",
                     f"{size}")
        start = display.grab(main)
        reference = offscreen_picture(program, work, dpi, [], f"start-{dpi}.png")
        x, y, w, h = control_rect("picStrip", tpp)
        strip = (x, y, x + w, y + h)
        outside = Image.new("L", start.size, 255)
        outside.paste(0, strip)
        differ = ImageChops.difference(start, reference).convert("L").point(lambda v: v and 255)
        checks.check(start.size == reference.size and
                     ImageChops.multiply(differ, outside).getbbox() is None,
                     at + "every pixel but picStrip's as the program draws offscreen at this dpi")
        ring = [start.getpixel((px, py)) for px in range(x, x + w) for py in range(y, y + h)
                if differ.getpixel((px, py))]
        checks.check(len(ring) > w // 2 and all(max(p) < 64 for p in ring),
                     at + "picStrip has the focus and shows a dark dotted focus rectangle",
                     f"{len(ring)} pixels differ, {sum(max(p) >= 64 for p in ring)} not dark")

        def keys(*names):
            trace.mark()
            display.xdotool("key", "--clearmodifiers", *names)

        def click(control):
            x, y, w, h = control_rect(control, tpp)
            # An option button takes clicks on its circle and caption only.
            at_x = x + h // 2 if control.startswith("opt") else x + w // 2
            trace.mark()
            display.xdotool("mousemove", "--window", main, str(at_x), str(y + h // 2),
                            "click", "1")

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

        click("cmdGet")
        checks.check(trace.wait(r"click cmdGet") and trace.wait(r"caption lblImageCount 42"),
                     at + "a click on Get Resource adds 26 images")
        for key, count in (("Return", 68), ("KP_Enter", 94), ("space", 120)):
            keys(key)
            checks.check(trace.wait(rf"caption lblImageCount {count}"),
                         at + f"{key} presses the focused Get Resource button")
        keys("Tab")
        checks.check(trace.wait(r"focus cmdShow"), at + "Tab goes from Get Resource to Show")
        keys("Tab")
        checks.check(trace.wait(r"focus picStrip"), at + "... and round to picStrip")

        click("optStyle(3)")
        checks.check(trace.wait(r"option optStyle\(3\)"), at + "a click selects Cut",
                     str(trace.lines_from(trace.mark_at)))
        click("cmdShow")
        trace.wait(r"caption lblImageCount 120")
        time.sleep(0.2)  # the repaint after the handler
        grid = display.grab(main)
        reference = offscreen_picture(program, work, dpi, ["cmdGet"] * 4 + ["optStyle(3)", "cmdShow"],
                                      f"cut-{dpi}.png")
        box = (pixels(1635, tpp), pixels(1080, tpp), client[0], pixels(5220, tpp))
        checks.check(same_pixels(grid, reference, box),
                     at + f"the Show grid from ({box[0]}, {box[1]}) as drawn offscreen, in the "
                     "cut look")

        click("cmdStrip")
        checks.check(trace.wait(r"picture picStrip 2880 24"),
                     at + "Get Picture Strip shows 120 images of 24 x 24")
        click("cmdClear")
        trace.wait(r"caption lblImageCount 0")
        click("cmdGetPic")
        checks.check(trace.wait(r"error 9 .*Subscript out of range"),
                     at + "Get Picture on the empty list reports error 9")
        box_window = None
        deadline = time.monotonic() + TIMEOUT
        while box_window is None and time.monotonic() < deadline:
            others = [w for w in display.visible_windows(app.pid) if w != main]
            box_window = others[0] if others else None
            time.sleep(0.05)
        if checks.check(box_window is not None, at + "the error shows a message box"):
            width = display.geometry(box_window)[2]
            checks.check(width >= 300 * dpi // 96,
                         at + f"the message box is wide enough for its title ({width} px)")
            keys("Return")
            deadline = time.monotonic() + TIMEOUT
            while display.visible_windows(app.pid) != [main] and time.monotonic() < deadline:
                time.sleep(0.05)
            checks.check(display.visible_windows(app.pid) == [main],
                         at + "Return closes the message box")
        keys("alt+F4")
        try:
            status = app.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            status = None
        checks.check(status == 0, at + "closing the window ends the program with status 0",
                     f"status {status}")
        return grid_cells(grid, tpp, 120)
    finally:
        procs.stop(app)


def run_eight_bit(checks, procs, program, work):
    display = Display(procs, work, depth=8)
    try:
        out = subprocess.run([program, "--trace", "--click", "cmdGet", "--click", "cmdShow",
                              "--screenshot", os.path.join(work, "eight-bit.png")],
                             env=display.env, cwd=work, capture_output=True, text=True,
                             timeout=TIMEOUT * 2)
        errors = [l for l in out.stderr.splitlines() if "XDG_RUNTIME_DIR" not in l]
        said = [l for l in errors if "cannot draw on this display (8 bits per pixel)" in l]
        checks.check(out.returncode == 0 and len(said) == 1 and len(errors) == 1,
                     "8-bit display: one line says the toolkit cannot draw there, then it goes on",
                     f"status {out.returncode}, {len(errors)} lines: {errors[:3]}")
        checks.check("caption lblImageCount 42" in out.stdout.splitlines(),
                     "8-bit display: Get Resource still adds its 26 images")
    finally:
        procs.stop(display.wm)
        procs.stop(display.xvfb)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "xrdb", "xwininfo") if not shutil.which(t)]
    checks, procs = Checks(), Processes()
    with tempfile.TemporaryDirectory(prefix="crvn-display-") as work:
        # The program and its sample in a folder of their own, so that nothing it writes
        # lands in the build.
        app_dir = os.path.join(work, "app")
        os.mkdir(app_dir)
        shutil.copy2(program, app_dir)
        shutil.copy2(os.path.join(os.path.dirname(program), "256-1.bmp"), app_dir)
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
        try:
            cells = {dpi: run_window(checks, display, program, work, dpi) for dpi in (96, 120)}
            if cells[96] and cells[120]:
                checks.check(cells[96] == cells[120],
                             "every image is the same 24 x 24 pixels at 96 and at 120 dpi, "
                             "10 and 13 a column")
            run_eight_bit(checks, procs, program, work)
        finally:
            procs.stop_all()
    print(f"real-display: {checks.passed} passed, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
