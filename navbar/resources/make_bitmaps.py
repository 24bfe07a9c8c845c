#!/usr/bin/env python3
"""Draws the navigation bar's shared bitmaps (signs, navigation-pane glyphs
and the explorer-bar style set) and writes them as BMP files next to this
script. Run it again after changing a drawing; the files are committed."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = (255, 0, 255)  # the transparent colour of every 24-bit bitmap here


def write_bmp(name, width, height, pixels, alpha=False):
    """pixels: rows top-down of (r, g, b) or (r, g, b, a) tuples."""
    bits = 32 if alpha else 24
    row = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            p = pixels[y][x]
            line += bytes((p[2], p[1], p[0]))
            if alpha:
                line.append(p[3])
        line += b"\0" * (row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
        f.write(header + info + data)


def canvas(width, height, fill=KEY):
    return [[fill for _ in range(width)] for _ in range(height)]


def coverage_circle(cx, cy, radius, x, y):
    """Share (0..1) of the pixel (x, y) inside the circle, 4 x 4 samples."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / 16


def chevrons(pixels, mx, my, up, colour):
    """Two chevrons of a two-pixel stroke, pointing up or down."""
    for shift in (0, 4):
        for d in range(-3, 4):
            for stroke in (0, 1):
                x = mx + d
                y = my + (abs(d) - 3 if up else 3 - abs(d)) + (stroke if up else -stroke)
                y += (shift - 2) if up else (2 - shift)
                if 0 <= y < len(pixels) and 0 <= x < len(pixels[0]):
                    pixels[y][x] = colour


def adv_sign(expanded):
    # A white disc with a soft rim; the grey rim pixels let the caption
    # show through by their darkness, the pure blue chevrons take the sign
    # colour.
    size = 22
    p = canvas(size, size)
    c = (size - 1) / 2 + 0.5
    for y in range(size):
        for x in range(size):
            outer = coverage_circle(c, c, 9.5, x, y)
            if outer <= 0:
                continue
            inner = coverage_circle(c, c, 8.5, x, y)
            if inner >= 1:
                p[y][x] = (255, 255, 255)
            else:
                v = int(round(200 * outer))
                p[y][x] = (max(v, 1), max(v, 1), max(v, 1))
    chevrons(p, 10, 11, expanded, (0, 0, 255))
    return p


def office11_sign(expanded):
    # A rounded square whose red channel runs from light (top) to dark
    # (bottom): the painter maps it onto the caption's two colours; black
    # chevrons stay black.
    size = 16
    p = canvas(size, size)
    for y in range(1, 15):
        for x in range(1, 15):
            corner = (x in (1, 14)) and (y in (1, 14))
            if corner:
                continue
            edge = x in (1, 14) or y in (1, 14)
            v = 90 if edge else int(250 - (y - 2) * 110 / 11)
            p[y][x] = (v, v, v)
    chevrons(p, 7, 8, expanded, (0, 0, 0))
    return p


def navpane_overflow():
    # A small double chevron pointing right over a dash: the overflow
    # panel's customise sign.
    p = canvas(7, 8)
    for i in range(3):
        for x0 in (0, 4):
            p[1 + i][x0 + i] = (0, 0, 0)
            p[5 - i][x0 + i] = (0, 0, 0)
    for x in range(1, 6):
        p[7][x] = (0, 0, 0)
    return p


def navpane_splitter():
    # Nine dots in a row with their light shadows: the splitter's grip.
    p = canvas(35, 4)
    for i in range(9):
        x = 1 + i * 4
        p[1][x] = (56, 56, 56)
        p[2][x + 1] = (255, 255, 255)
    return p


def navpane_arrow(up):
    p = canvas(7, 4)
    for row in range(4):
        y = 3 - row if up else row
        for x in range(row, 7 - row):
            p[y][x] = (0, 0, 0)
    return p


def navpane_default_image(size):
    # A folder: the default image of a group without one.
    p = canvas(size, size)
    s = size / 16
    body_top, body_bottom = int(4 * s), int(14 * s)
    left, right = int(1 * s), int(15 * s) - 1
    for y in range(body_top - int(2 * s), body_bottom):
        for x in range(left, right + 1):
            tab = y < body_top
            if tab and x > left + int(5 * s):
                continue
            border = x in (left, right) or y in (body_top - int(2 * s), body_bottom - 1) or (y == body_top and not tab)
            if border:
                p[y][x] = (128, 96, 16)
            else:
                t = (y - body_top) / max(1, body_bottom - body_top)
                p[y][x] = (255, int(224 - 40 * t), int(120 - 60 * t))
    return p


def with_alpha(p, key=KEY):
    return [[(0, 0, 0, 0) if c == key else (c[0], c[1], c[2], 255) for c in row] for row in p]


def xp_sign(expanded, hot, special):
    # A disc with a faint shadow and blue chevrons, alpha-blended over the
    # caption.
    size = 22
    p = [[(0, 0, 0, 0) for _ in range(size)] for _ in range(size)]
    c = size / 2
    face = (255, 255, 255) if not special else (235, 242, 255)
    ring = (189, 202, 230) if not special else (110, 140, 215)
    ink = (33, 93, 198) if not special else (255, 255, 255)
    if special:
        face = (44, 92, 200)
        ring = (160, 185, 240)
    if hot:
        ink = tuple(min(255, v + 50) for v in ink) if not special else (250, 250, 160)
    for y in range(size):
        for x in range(size):
            shadow = coverage_circle(c + 0.7, c + 0.7, 9.0, x, y)
            outer = coverage_circle(c, c, 9.0, x, y)
            inner = coverage_circle(c, c, 8.0, x, y)
            if outer > 0:
                col = face if inner >= 1 else ring
                a = int(round(255 * max(outer, 0)))
                p[y][x] = (col[0], col[1], col[2], a)
            elif shadow > 0:
                p[y][x] = (0, 0, 0, int(60 * shadow))
    mask = canvas(size, size, None)
    chevrons(mask, 10, 11, expanded, ink)
    for y in range(size):
        for x in range(size):
            if mask[y][x] is not None:
                p[y][x] = (ink[0], ink[1], ink[2], 255)
    return p


def gradient(width, height, top, bottom, horizontal=False, rounded=False):
    p = canvas(width, height)
    for y in range(height):
        for x in range(width):
            t = (x / max(1, width - 1)) if horizontal else (y / max(1, height - 1))
            p[y][x] = tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))
    if rounded:
        for (x, y) in ((0, 0), (1, 0), (0, 1), (width - 1, 0), (width - 2, 0), (width - 1, 1)):
            p[y][x] = KEY
    return p


def main():
    write_bmp("KRNAVBARADVEXPLORERBARGROUPCAPTIONCOLLAPSESIGN", 22, 22, adv_sign(True))
    write_bmp("KRNAVBARADVEXPLORERBARGROUPCAPTIONEXPANDSIGN", 22, 22, adv_sign(False))
    write_bmp("KRNAVBAROFFICE11COLLAPSESIGN", 16, 16, office11_sign(True))
    write_bmp("KRNAVBAROFFICE11EXPANDSIGN", 16, 16, office11_sign(False))
    write_bmp("KRNAVBAROFFICE11NAVPANEOVERFLOW", 7, 8, navpane_overflow())
    write_bmp("KRNAVBAROFFICE11NAVPANESPLITTER", 35, 4, navpane_splitter())
    write_bmp("KRNAVBAROFFICE11NAVPANEARROWUP", 7, 4, navpane_arrow(True))
    write_bmp("KRNAVBAROFFICE11NAVPANEARROWDOWN", 7, 4, navpane_arrow(False))
    write_bmp("KRNAVBAROFFICE11NAVPANEDEFAULTLARGE", 24, 24, navpane_default_image(24))
    write_bmp("KRNAVBAROFFICE11NAVPANEDEFAULTSMALL", 16, 16, navpane_default_image(16))
    # The explorer-bar style set, by number.
    numbers = {
        100: (True, False, False), 101: (True, True, False), 102: (False, False, False), 103: (False, True, False),
        104: (True, False, True), 105: (True, True, True), 106: (False, False, True), 107: (False, True, True),
    }
    for number, (expanded, hot, special) in numbers.items():
        write_bmp("STYLE%d" % number, 22, 22, xp_sign(expanded, hot, special), alpha=True)
    write_bmp("STYLE110", 64, 25, gradient(64, 25, (0, 73, 181), (41, 93, 206), horizontal=True, rounded=True))
    write_bmp("STYLE112", 64, 25, gradient(64, 25, (255, 255, 255), (198, 211, 247), horizontal=True, rounded=True))
    write_bmp("STYLE114", 8, 128, gradient(8, 128, (123, 162, 231), (99, 117, 214)))


if __name__ == "__main__":
    main()
