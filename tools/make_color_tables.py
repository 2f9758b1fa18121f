#!/usr/bin/env python3
"""Writes the colour tables the program ships: data/colors/colors.txt and the ten index files.

colors.txt names 64 colours: twelve hues in five shades each (Dark, Deep, the plain hue, Light,
Pale) and four greys. Every body part's index file maps the game's colour digits 0 to 63 to these
names in the same order (hue by hue, darkest shade first, the greys last), so a colour digit means
the same colour on every part of an avatar.
"""
import os
import sys

HUES = [
    ("Red", (255, 0, 0)), ("Orange", (255, 128, 0)), ("Amber", (255, 191, 0)), ("Yellow", (255, 255, 0)),
    ("Lime", (128, 255, 0)), ("Green", (0, 200, 0)), ("Teal", (0, 128, 128)), ("Cyan", (0, 255, 255)),
    ("Azure", (0, 128, 255)), ("Blue", (0, 0, 255)), ("Violet", (128, 0, 255)), ("Magenta", (255, 0, 255)),
]
# (prefix, scale towards black, mix towards white)
SHADES = [("Dark", 0.4, 0.0), ("Deep", 0.7, 0.0), ("", 1.0, 0.0), ("Light", 1.0, 0.35), ("Pale", 1.0, 0.65)]
GREYS = [("Black", (20, 20, 20)), ("Grey", (128, 128, 128)), ("Silver", (192, 192, 192)), ("White", (255, 255, 255))]
PARTS = ["badge", "bracer", "boot", "cape", "eye", "fur", "hair", "marking", "pants", "vest"]


def colours():
    out = []
    for hue, rgb in HUES:
        for prefix, scale, white in SHADES:
            shade = tuple(int(round(c * scale + (255 - c * scale) * white)) for c in rgb)
            out.append((prefix + hue, shade))
    out += GREYS
    assert len(out) == 64 and len({name for name, _ in out}) == 64
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    table = colours()
    with open(os.path.join(folder, "colors.txt"), "w", newline="\r\n") as f:
        for name, (r, g, b) in table:
            f.write("%-14s %3d %3d %3d\n" % (name, r, g, b))
        f.write("End\n")
    for part in PARTS:
        with open(os.path.join(folder, part + ".txt"), "w", newline="\r\n") as f:
            for index, (name, _) in enumerate(table):
                f.write("%d %s\n" % (index, name))
            f.write("-1\n")


if __name__ == "__main__":
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "data", "colors"))
