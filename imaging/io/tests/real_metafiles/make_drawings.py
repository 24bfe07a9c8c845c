#!/usr/bin/env python3
"""Writes the SVG drawings the metafiles here were made from; each was
converted by LibreOffice Draw (7.4):
  soffice --headless --convert-to emf NAME.svg   (and --convert-to wmf)
"""
import random

random.seed(7)
WORDS = ("the quick brown fox jumps over lazy dog metafile picture drawn records "
         "detail frame large small line").split()


def write(name, width, height, body):
    with open(name + ".svg", "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}mm" height="{height}mm" '
                f'viewBox="0 0 {width} {height}">\n' + "\n".join(body) + "\n</svg>\n")


# A technical drawing 2 m wide: a grid of thin lines, circles, outlines and
# their small labels.
body = ['<rect x="10" y="10" width="1980" height="1180" fill="none" stroke="black" stroke-width="1"/>']
for i in range(24):
    x = 40 + i * 83.1
    body.append(f'<line x1="{x:.1f}" y1="40" x2="{x:.1f}" y2="1160" stroke="#888" stroke-width="0.25"/>')
for j in range(14):
    y = 40 + j * 83.7
    body.append(f'<line x1="40" y1="{y:.1f}" x2="1960" y2="{y:.1f}" stroke="#888" stroke-width="0.25"/>')
for k in range(10):
    cx, cy, r = random.uniform(100, 1900), random.uniform(100, 1100), random.uniform(5, 60)
    body.append(f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="{r:.1f}" fill="none" stroke="black" stroke-width="0.5"/>')
for k in range(10):
    x, y = random.uniform(100, 1800), random.uniform(100, 1100)
    body.append(f'<polyline points="{x:.1f},{y:.1f} {x + 80:.1f},{y:.1f} {x + 80:.1f},{y + 40:.1f} {x + 20:.1f},{y + 60:.1f}" '
                'fill="none" stroke="blue" stroke-width="0.35"/>')
    body.append(f'<text x="{x:.1f}" y="{y - 3:.1f}" font-family="DejaVu Sans" font-size="6">D{k} = {random.uniform(1, 99):.2f} mm</text>')
write("technical-drawing", 2000, 1200, body)

# A page of small text, A0.
body = []
for j in range(36):
    line = " ".join(random.choice(WORDS) for _ in range(22))
    body.append(f'<text x="40" y="{60 + j * 12.5:.1f}" font-family="DejaVu Sans" font-size="4">{line}</text>')
write("small-text-page", 841, 1189, body)

# A poster 2 m x 3 m: a title and many words of several sizes.
body = ['<rect x="0" y="0" width="2000" height="3000" fill="#ffe8c0"/>',
        '<text x="100" y="300" font-family="DejaVu Sans" font-size="220" font-weight="bold">OPEN DAY</text>']
for j in range(60):
    size = random.choice([20, 30, 40, 60])
    x, y = random.uniform(50, 1500), 400 + j * 42
    line = " ".join(random.choice(WORDS) for _ in range(4))
    body.append(f'<text x="{x:.1f}" y="{y:.1f}" font-family="DejaVu Sans" font-size="{size}" fill="#303060">{line}</text>')
body.append('<text x="100" y="2950" font-family="DejaVu Sans" font-size="12">printed on recycled paper, details at the desk</text>')
write("poster", 2000, 3000, body)
