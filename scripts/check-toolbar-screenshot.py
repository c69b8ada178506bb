"""Checks the toolbar example's screenshot: the first images of the strip, in their normal
look (cyan transparent), appear pixel for pixel in the toolbar and again in the list.

Usage: check-toolbar-screenshot.py SCREENSHOT.png STRIP.bmp"""
import sys

from PIL import Image

SIZE = 24
CYAN = (0, 255, 255)


def opaque_pixels(strip, index):
    cell = strip.crop((index * SIZE, 0, (index + 1) * SIZE, SIZE))
    return [((x, y), cell.getpixel((x, y))) for y in range(SIZE) for x in range(SIZE)
            if cell.getpixel((x, y)) != CYAN]


def places(shot, pixels):
    """Every top-left corner where all opaque pixels of the image match."""
    (x0, y0), first = pixels[0]
    found = []
    for y in range(shot.height - SIZE + 1):
        for x in range(shot.width - SIZE + 1):
            if shot.getpixel((x + x0, y + y0)) == first and all(
                    shot.getpixel((x + dx, y + dy)) == c for (dx, dy), c in pixels):
                found.append((x, y))
    return found


def main():
    shot = Image.open(sys.argv[1]).convert("RGB")
    strip = Image.open(sys.argv[2]).convert("RGB")
    if shot.width < 8 * SIZE or shot.height < 8 * SIZE:
        sys.exit(f"screenshot of {shot.width} x {shot.height} is too small")
    for index in range(3):
        found = places(shot, opaque_pixels(strip, index))
        if len(found) < 2:
            sys.exit(f"image {index + 1} appears {len(found)} times, not in toolbar and list")
        print(f"image {index + 1} at {found}")


main()
