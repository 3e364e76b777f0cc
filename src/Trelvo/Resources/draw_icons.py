#!/usr/bin/env python3
"""Draws the program's images: ten .ico icons, the desktop icon and the splash image.

Every icon is a set of signed-distance shapes in a 48 x 48 design square, filled in its
colour over a darker outline and anti-aliased by supersampling; the icons carry 16, 24, 32
and 48 pixel images. The splash image is the program's name in stroke letters on a plain
background. Only the standard library is used, so anyone can redraw the images:

    python3 draw_icons.py                 # writes the images next to this script
    python3 draw_icons.py --sheet x.png   # also writes a contact sheet of every icon size
"""

import argparse
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48)
DESIGN = 48.0
SUPERSAMPLE = 4


# Signed-distance shapes: negative inside, positive outside, in design units.
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def segment(ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def sd(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - width / 2

    return sd


def polyline(points, width):
    return union(*[segment(*a, *b, width) for a, b in zip(points, points[1:])])


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def sd(x, y):
        nearest = min(segment(*a, *b, 0.0)(x, y) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -nearest if inside else nearest

    return sd


def rect(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sd(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return sd


def arc(cx, cy, r, width, start_deg, end_deg):
    """Ring of radius r from start to end angle (degrees, clockwise from 12 o'clock)."""

    def point(deg):
        a = math.radians(deg)
        return cx + r * math.sin(a), cy - r * math.cos(a)

    ends = union(circle(*point(start_deg), width / 2), circle(*point(end_deg), width / 2))

    def sd(x, y):
        deg = math.degrees(math.atan2(x - cx, -(y - cy))) % 360
        if (deg - start_deg) % 360 <= (end_deg - start_deg) % 360:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        return ends(x, y)

    return sd


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def rotated(shape, cx, cy, deg):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return lambda x, y: shape(cx + (x - cx) * c + (y - cy) * s, cy - (x - cx) * s + (y - cy) * c)


# Colours (RGB) and layers: each layer is (shape, fill colour); outlines are drawn darker.
def rgb(text):
    return tuple(int(text[i : i + 2], 16) for i in (1, 3, 5))


def darker(colour, factor=0.55):
    return tuple(int(c * factor) for c in colour)


WHITE = rgb("#ffffff")
STEEL = rgb("#607890")
GREEN = rgb("#2f9e44")
BLUE = rgb("#1c7ed6")
GREY = rgb("#8a939b")
RED = rgb("#e03131")
YELLOW = rgb("#f5b82e")


def gear():
    teeth = [rotated(rect(20.5, 2.5, 27.5, 14, 1.5), 24, 24, i * 45) for i in range(8)]
    body = union(circle(24, 24, 15), *teeth)
    return [(subtract(body, circle(24, 24, 6.5)), STEEL)]


def arrow(up, colour):
    head = [(24, 3), (42, 22), (31, 22), (31, 33), (17, 33), (17, 22), (6, 22)]
    if not up:
        head = [(x, 36 - y) for x, y in head]
    return [(polygon(head), colour), (rect(6, 38, 42, 45, 1.5), colour)]


def network(colour):
    links = union(
        segment(24, 12, 10, 35, 3.5), segment(24, 12, 38, 35, 3.5), segment(10, 35, 38, 35, 3.5)
    )
    nodes = [rect(15, 3, 33, 18, 2), rect(2, 28, 18, 42, 2), rect(30, 28, 46, 42, 2)]
    screens = [rect(19, 7, 29, 14, 0.5), rect(5.5, 31.5, 14.5, 38.5, 0.5)]
    screens.append(rect(33.5, 31.5, 42.5, 38.5, 0.5))
    return [(links, colour), (union(*nodes), colour), (union(*screens), WHITE)]


def network_offline():
    return network(GREY) + [(segment(7, 41, 41, 7, 6), RED)]


def pencil():
    def along(t0, t1, half):
        # A band of the pencil from t0 to t1 along its axis, half its width wide.
        ax, ay, bx, by = 40, 8, 8, 40
        ux, uy = (bx - ax) / math.hypot(bx - ax, by - ay), (by - ay) / math.hypot(bx - ax, by - ay)
        nx, ny = -uy * half, ux * half
        p0 = (ax + ux * t0, ay + uy * t0)
        p1 = (ax + ux * t1, ay + uy * t1)
        return [(p0[0] + nx, p0[1] + ny), (p1[0] + nx, p1[1] + ny), (p1[0] - nx, p1[1] - ny),
                (p0[0] - nx, p0[1] - ny)]

    eraser = polygon(along(-2, 6, 6))
    body = polygon(along(6, 31, 6))
    wood = along(31, 43, 6)
    tip = polygon([wood[0], (6.5, 41.5), wood[3]])
    lead = polygon([(6.5, 41.5), (8.5, 35.5), (12.5, 39.5)])
    return [(eraser, rgb("#e8828c")), (body, YELLOW), (tip, rgb("#f1d3a1")), (lead, rgb("#343a40"))]


def badge(colour, glyph):
    return [(circle(24, 24, 21), colour), (glyph, WHITE)]


def information():
    return badge(BLUE, union(circle(24, 13, 3.5), rect(20.5, 19, 27.5, 37, 1.5)))


def help_mark():
    question = union(
        arc(24, 17, 7.5, 6, 270, 160), segment(26.5, 24, 24, 28.5, 6), circle(24, 36.5, 3.5)
    )
    return badge(BLUE, question)


def check():
    return [(polyline([(8, 25), (19, 36), (41, 12)], 8), GREEN)]


def cross():
    return [(union(segment(10, 10, 38, 38, 8), segment(38, 10, 10, 38, 8)), RED)]


ICONS = {
    "Settings.ico": gear(),
    "Upload.ico": arrow(True, GREEN),
    "Download.ico": arrow(False, BLUE),
    "Network.ico": network(BLUE),
    "Network-Offline.ico": network_offline(),
    "Edit.ico": pencil(),
    "Information.ico": information(),
    "Help.ico": help_mark(),
    "Check.ico": check(),
    "Cancel.ico": cross(),
}


def render(layers, size):
    """Returns size*size RGBA pixels (rows top-down) of the layers, each outlined."""
    scale = DESIGN / size
    outline = max(1.0, size / 24.0) * scale  # at least one pixel wide at every size
    # Outlines of all layers first, then the fills, so inner shapes do not cut outlines.
    passes = [(shape, darker(colour), outline) for shape, colour in layers if colour != WHITE]
    passes += [(shape, colour, 0.0) for shape, colour in layers]
    offsets = [(i + 0.5) / SUPERSAMPLE for i in range(SUPERSAMPLE)]
    pixels = []
    for py in range(size):
        for px in range(size):
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    x, y = (px + ox) * scale, (py + oy) * scale
                    colour = None
                    for shape, fill, grow in passes:
                        if shape(x, y) < grow:
                            colour = fill
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = SUPERSAMPLE * SUPERSAMPLE
            pixels.append((round(r / a) if a else 0, round(g / a) if a else 0,
                           round(b / a) if a else 0, round(255 * a / n)))
    return pixels


def bmp_entry(pixels, size):
    """A 32-bit icon image: BITMAPINFOHEADER, BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = [pixels[y * size : (y + 1) * size] for y in range(size)]
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def png(pixels, width, height):
    raw = b"".join(
        b"\0" + b"".join(bytes(p) for p in pixels[y * width : (y + 1) * width]) for y in range(height)
    )

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def contact_sheet(rendered):
    """All icons in rows, each size side by side, on a light background."""
    cell, width = 56, 56 * len(SIZES)
    height = cell * len(rendered)
    sheet = [(240, 240, 240, 255)] * (width * height)
    for row, images in enumerate(rendered):
        for column, (size, pixels) in enumerate(images):
            for y in range(size):
                for x in range(size):
                    r, g, b, a = pixels[y * size + x]
                    at = (row * cell + 4 + y) * width + column * cell + 4 + x
                    br, bg, bb, _ = sheet[at]
                    sheet[at] = (
                        (r * a + br * (255 - a)) // 255,
                        (g * a + bg * (255 - a)) // 255,
                        (b * a + bb * (255 - a)) // 255,
                        255,
                    )
    return png(sheet, width, height)


# The splash image: plain dark background (the start-up messages are drawn on it in white at
# the top right), the name in white stroke letters. Letters are in a unit-high box.
SPLASH_SIZE = (480, 280)
SPLASH_BACKGROUND = rgb("#1f3550")
SPLASH_ACCENT = rgb("#4dabf7")
STROKE = 0.15


def letter(char, left, top, height):
    def at(x, y):
        return left + x * height, top + y * height

    def stroke(*points):
        return polyline([at(*p) for p in points], STROKE * height)

    if char == "T":
        return union(stroke((0, 0), (0.7, 0)), stroke((0.35, 0), (0.35, 1))), 0.7
    if char == "R":
        bowl = arc(*at(0.33, 0.25), 0.25 * height, STROKE * height, 0, 180)
        lines = stroke((0.33, 0), (0, 0), (0, 1)), stroke((0, 0.5), (0.33, 0.5))
        return union(bowl, *lines, stroke((0.3, 0.5), (0.62, 1))), 0.62
    if char == "E":
        return union(stroke((0.55, 0), (0, 0), (0, 1), (0.55, 1)), stroke((0, 0.5), (0.45, 0.5))), 0.55
    if char == "L":
        return stroke((0, 0), (0, 1), (0.55, 1)), 0.55
    if char == "V":
        return stroke((0, 0), (0.35, 1), (0.7, 0)), 0.7
    if char == "O":
        cx, cy = at(0.4, 0.5)
        box = rect(cx - 0.4 * height, cy - 0.5 * height, cx + 0.4 * height, cy + 0.5 * height,
                   0.4 * height)
        return (lambda x, y: abs(box(x, y)) - STROKE * height / 2), 0.8
    raise ValueError(char)


def splash():
    width, height = SPLASH_SIZE
    text, letter_height, gap = "TRELVO", 64.0, 26.0
    shapes, advance = [], 0.0
    for char in text:
        shape, char_width = letter(char, 0, 0, letter_height)
        shapes.append((shape, advance))
        advance += char_width * letter_height + gap
    text_width = advance - gap
    left, top = (width - text_width) / 2, (height - letter_height) / 2 + 10
    name = union(*[shift(shape, left + dx, top) for shape, dx in shapes])
    rule = rect(left, top + letter_height + 24, left + text_width, top + letter_height + 28, 2)
    layers = [(name, WHITE), (rule, SPLASH_ACCENT)]
    margin = STROKE * letter_height
    box = (left - margin, top - margin, left + text_width + margin, top + letter_height + 30)
    return render_on_background(layers, width, height, SPLASH_BACKGROUND, box)


def shift(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def render_on_background(layers, width, height, background, box):
    """Opaque RGBA pixels: the layers over a plain background, drawn only inside the box."""
    pixels = [background + (255,)] * (width * height)
    offsets = [(i + 0.5) / SUPERSAMPLE for i in range(SUPERSAMPLE)]
    x0, y0, x1, y1 = (int(v) for v in box)
    for py in range(max(0, y0), min(height, y1 + 1)):
        for px in range(max(0, x0), min(width, x1 + 1)):
            total = [0, 0, 0]
            for oy in offsets:
                for ox in offsets:
                    colour = background
                    for shape, fill in layers:
                        if shape(px + ox, py + oy) < 0:
                            colour = fill
                    total = [t + c for t, c in zip(total, colour)]
            n = SUPERSAMPLE * SUPERSAMPLE
            pixels[py * width + px] = tuple(round(t / n) for t in total) + (255,)
    return pixels


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sheet", help="also write a PNG contact sheet of every icon and size")
    args = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(__file__))
    rendered = []
    for name, layers in ICONS.items():
        images = [(size, render(layers, size)) for size in SIZES]
        rendered.append(images)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(ico([(size, bmp_entry(pixels, size)) for size, pixels in images]))
    with open(os.path.join(folder, "trelvo.png"), "wb") as out:
        out.write(png(render(gear(), 48), 48, 48))
    with open(os.path.join(folder, "PraxtorSplash.png"), "wb") as out:
        out.write(png(splash(), *SPLASH_SIZE))
    if args.sheet:
        with open(args.sheet, "wb") as out:
            out.write(contact_sheet(rendered))


if __name__ == "__main__":
    main()
