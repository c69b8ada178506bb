"""Checks the toolbar example's screenshot: the first images of the strip, in their normal
look (cyan transparent), appear pixel for pixel in the toolbar and again in the list. At a
device pixel ratio of 2 each pixel is a 2 x 2 block, and only the toolbar is checked: it
shows the image set's 48 (each pixel of the 24 repeated), where Qt's scaling of a 24 (as
the list's rows are drawn) blurs it. With --icons, the opaque pixels of each icon file
appear so, at a ratio of 1 (the example's --theme).

Usage: check-toolbar-screenshot.py SCREENSHOT.png STRIP.bmp [RATIO]
       check-toolbar-screenshot.py SCREENSHOT.png --icons ICON.png..."""
import sys

from PIL import Image

SIZE = 24
CYAN = (0, 255, 255)


def opaque_pixels(strip, index, ratio):
    cell = strip.crop((index * SIZE, 0, (index + 1) * SIZE, SIZE))
    return [((x * ratio + dx, y * ratio + dy), cell.getpixel((x, y)))
            for y in range(SIZE) for x in range(SIZE) if cell.getpixel((x, y)) != CYAN
            for dy in range(ratio) for dx in range(ratio)]


def places(shot, pixels, side):
    """Every top-left corner where all opaque pixels of the image match."""
    (x0, y0), first = pixels[0]
    found = []
    for y in range(shot.height - side + 1):
        for x in range(shot.width - side + 1):
            if shot.getpixel((x + x0, y + y0)) == first and all(
                    shot.getpixel((x + dx, y + dy)) == c for (dx, dy), c in pixels):
                found.append((x, y))
    return found


def icon_pixels(path):
    icon = Image.open(path).convert("RGBA")
    return [((x, y), icon.getpixel((x, y))[:3]) for y in range(SIZE) for x in range(SIZE)
            if icon.getpixel((x, y))[3] == 255]


def main():
    shot = Image.open(sys.argv[1]).convert("RGB")
    icons = sys.argv[2] == "--icons"
    ratio = int(sys.argv[3]) if len(sys.argv) > 3 and not icons else 1
    if shot.width < 8 * SIZE * ratio or shot.height < 8 * SIZE * ratio:
        sys.exit(f"screenshot of {shot.width} x {shot.height} is too small")
    if icons:
        images = [icon_pixels(path) for path in sys.argv[3:]]
    else:
        strip = Image.open(sys.argv[2]).convert("RGB")
        images = [opaque_pixels(strip, index, ratio) for index in range(3)]
    for index, pixels in enumerate(images):
        found = places(shot, pixels, SIZE * ratio)
        if ratio == 1 and len(found) < 2:
            sys.exit(f"image {index + 1} appears {len(found)} times, not in toolbar and list")
        if ratio > 1 and not any(y < 2 * SIZE * ratio for _, y in found):
            sys.exit(f"image {index + 1} is not in the toolbar at ratio {ratio}")
        print(f"image {index + 1} at {found}")


main()
