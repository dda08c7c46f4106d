#!/usr/bin/env python3
"""Makes the six built-in caption fonts (font_data_N.cpp) from X11 bitmap fonts.

The captions drawn over spot-monitor panes use six built-in bitmap fonts,
indexed 0 to 5 (see overlay/font_table.h for their sizes). This script derives
them from the public-domain "Misc Fixed" fonts of the X Window System (Debian
package xfonts-base, /usr/share/fonts/X11/misc); SOURCES.md names the source
font of each and its licence. The output is committed, so the build needs
neither the fonts nor this script; run it again only to change a font:

    src/overlay/fonts/make_fonts.py [--fonts DIR] [--out DIR]

It needs pcf2bdf (Debian package pcf2bdf) to read the .pcf.gz files.

How each font is made (rows top to bottom, bit 7 of a row's first byte the
leftmost pixel):
  0  5x7, proportional: each glyph's ink moved to the left edge, width = ink
     width + 1 column of spacing; the space 2 wide. "A" is drawn by hand in
     the pointed form of the table HAND_DRAWN below.
  1  5x8, proportional as font 0; two bytes per row.
  2  5x8 emboldened (every pixel also set one column to its right; a
     one-pixel gap, such as the inside of "0", widened first so that it
     stays open), proportional as font 0, the space 3 wide; two bytes per
     row.
Every glyph is checked against its source glyph: the same counters
(enclosed background areas, as inside "0", "8", "B") and, per row, the same
number of strokes; the script stops on a glyph that differs.
  3  6x13B without its top row (no printable character uses it), one column
     of spacing on each side: fixed width 8, 12 rows.
  4  8x13B without its top row, one column of spacing on the left: fixed
     width 9, 12 rows, two bytes per row.
  5  9x18B with every column doubled, proportional (width = doubled ink
     width, at least 5; the space 5 wide), 18 rows, three bytes per row.
A character the source font lacks gets a hollow box as its glyph, never an
empty one.
"""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile

FIRST, LAST, DEFAULT = 0x20, 0x7E, ord(".")

# Glyphs drawn by hand, as rows of the glyph cell ('#' ink); they replace the
# source font's glyph of that character.
HAND_DRAWN = {
    (0, "A"): ["......",
               "..#...",
               "..#...",
               ".#.#..",
               ".###..",
               "#...#.",
               "......"],
}


def read_bdf(path):
    """Glyph cells of a BDF font: {code: rows of 0/1 lists}, and the cell height."""
    with open(path, encoding="latin-1") as f:
        lines = f.read().split("\n")
    ascent = descent = None
    glyphs = {}
    i = 0
    while i < len(lines):
        words = lines[i].split()
        if words and words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words and words[0] == "FONT_DESCENT":
            descent = int(words[1])
        elif words and words[0] == "STARTCHAR":
            code = dwidth = bbx = None
            rows = []
            i += 1
            while not lines[i].startswith("ENDCHAR"):
                words = lines[i].split()
                if words[0] == "ENCODING":
                    code = int(words[1])
                elif words[0] == "DWIDTH":
                    dwidth = int(words[1])
                elif words[0] == "BBX":
                    bbx = [int(w) for w in words[1:5]]
                elif words[0] == "BITMAP":
                    i += 1
                    while not lines[i].startswith("ENDCHAR"):
                        rows.append(lines[i].strip())
                        i += 1
                    break
                i += 1
            glyphs[code] = (dwidth, bbx, rows)
        i += 1
    height = ascent + descent
    cells = {}
    for code, (dwidth, (w, h, xoff, yoff), rows) in glyphs.items():
        width = max(dwidth, w + max(xoff, 0))
        cell = [[0] * width for _ in range(height)]
        for r, text in enumerate(rows):
            bits = int(text, 16) if text else 0
            nbits = len(text) * 4
            y = ascent - (yoff + h) + r
            for c in range(w):
                x = xoff + c
                if bits >> (nbits - 1 - c) & 1 and 0 <= y < height and 0 <= x < width:
                    cell[y][x] = 1
        cells[code] = cell
    return cells, height


def load_font(fonts_dir, name):
    path = os.path.join(fonts_dir, name + ".pcf.gz")
    with tempfile.TemporaryDirectory() as tmp:
        pcf = os.path.join(tmp, name + ".pcf")
        bdf = os.path.join(tmp, name + ".bdf")
        with gzip.open(path) as src, open(pcf, "wb") as dst:
            dst.write(src.read())
        subprocess.run(["pcf2bdf", "-o", bdf, pcf], check=True)
        return read_bdf(bdf)


def box(height, width):
    """A hollow box: the glyph of a character the source lacks."""
    top, bottom = max(1, height // 6), height - max(2, height // 4)
    left, right = 0, max(2, width - 2)
    return [[1 if top <= y <= bottom and left <= x <= right and
             (y in (top, bottom) or x in (left, right)) else 0
             for x in range(width)] for y in range(height)]


def ink_columns(cell):
    cols = [x for x in range(len(cell[0])) if any(row[x] for row in cell)]
    return (min(cols), max(cols)) if cols else None


def crop_rows(cell, first, count):
    return [list(row) for row in cell[first:first + count]]


def shift_right(cell, by, width):
    return [([0] * by + row + [0] * width)[:width] for row in cell]


def counters(cell):
    """Enclosed background areas of a glyph cell (the counters of "0", "8", "B"):
    background pixels 4-connected to each other and not to the cell's edge."""
    height, width = len(cell), max(len(row) for row in cell)
    ink = [[0] * (width + 2)] + [[0] + list(row) + [0] * (width - len(row)) + [0]
                                 for row in cell] + [[0] * (width + 2)]
    seen = [[False] * (width + 2) for _ in range(height + 2)]
    count = 0
    for y0 in range(height + 2):
        for x0 in range(width + 2):
            if ink[y0][x0] or seen[y0][x0]:
                continue
            seen[y0][x0] = True
            stack, edge = [(y0, x0)], False
            while stack:
                y, x = stack.pop()
                edge = edge or y in (0, height + 1) or x in (0, width + 1)
                for ny, nx in ((y + 1, x), (y - 1, x), (y, x + 1), (y, x - 1)):
                    if (0 <= ny < height + 2 and 0 <= nx < width + 2 and not ink[ny][nx]
                            and not seen[ny][nx]):
                        seen[ny][nx] = True
                        stack.append((ny, nx))
            count += 0 if edge else 1
    return count


def ink_runs(row):
    return sum(1 for x, v in enumerate(row) if v and (x == 0 or not row[x - 1]))


def check_shape(name, code, source, made, rows=True):
    """A made glyph keeps its source's counters and (unless drawn by hand) the
    ink runs of every row: no counter filled or added, no two strokes merged
    into one. Rows are compared from the top of the ink, so that cropped empty
    rows do not count."""
    if counters(made) != counters(source):
        sys.exit(f"{name}: character 0x{code:02X} has {counters(made)} counter(s), "
                 f"its source {counters(source)}")
    if not rows:
        return
    source = [row for row in source if any(row)]
    made = [row for row in made if any(row)]
    if len(source) != len(made):
        sys.exit(f"{name}: character 0x{code:02X} has {len(made)} ink rows, "
                 f"its source {len(source)}")
    for y, (a, b) in enumerate(zip(source, made)):
        if ink_runs(a) != ink_runs(b):
            sys.exit(f"{name}: character 0x{code:02X} row {y} has {ink_runs(b)} stroke(s), "
                     f"its source {ink_runs(a)}")


def gap_columns(cell):
    """Columns that are a one-pixel gap between two ink pixels of some row."""
    width = len(cell[0])
    return [x for x in range(1, width - 1)
            if any(row[x - 1] and not row[x] and row[x + 1] for row in cell)]


def embolden(cell, max_ink):
    """The glyph made bold: every ink pixel also set one column to its right.
    A column that is a one-pixel gap of some row (the inside of "0", between
    the legs of "m") is doubled first, as far as the width allows, so that the
    gap stays open; a gap that cannot be widened is kept by leaving its left
    stroke thin. A pixel that would fill or add a counter (a diagonal of "S"
    meeting a stroke below it) is left out."""
    ink = ink_columns(cell)
    if ink is not None:
        room = max_ink - (ink[1] - ink[0] + 1) - 1
        for x in sorted(gap_columns(cell)[:max(room, 0)], reverse=True):
            cell = [row[:x + 1] + row[x:] for row in cell]
    made = [list(row) + [0] for row in cell]
    want = counters(cell)
    for y, row in enumerate(cell):
        for x in range(len(row)):
            gap_after = x + 2 < len(row) and row[x + 2]
            if row[x] and not (x + 1 < len(row) and row[x + 1]) and not gap_after:
                made[y][x + 1] = 1
                if counters(made) != want:
                    made[y][x + 1] = 0
    return made


def double_columns(cell):
    return [[v for v in row for _ in range(2)] for row in cell]


def left_align(cell, width):
    ink = ink_columns(cell)
    start = ink[0] if ink else 0
    return [(row[start:] + [0] * width)[:width] for row in cell]


def proportional(cell, space_width, spacing, minimum, code):
    """(width, cell) with the ink at the left edge."""
    ink = ink_columns(cell)
    if code == 0x20 or ink is None:
        width = space_width
    else:
        width = max(minimum, ink[1] - ink[0] + 1 + spacing)
    return width, left_align(cell, width)


def check_unused_row(cells, row, name):
    for code in range(FIRST, LAST + 1):
        if code in cells and any(cells[code][row]):
            sys.exit(f"{name}: character 0x{code:02X} uses row {row}, which is dropped")


def make_fonts(fonts_dir):
    src = {n: load_font(fonts_dir, n) for n in ("5x7", "5x8", "6x13B", "8x13B", "9x18B")}
    fonts = []

    def glyph_of(name, code, height, width):
        cells, _ = src[name]
        if code in cells:
            return cells[code]
        print(f"{name}: no glyph for 0x{code:02X}, drawn as a box", file=sys.stderr)
        return box(height, width)

    def build(index, name, bytes_per_row, height, fixed, make):
        glyphs, widths = [], []
        for code in range(FIRST, LAST + 1):
            width, cell = make(code)
            hand = HAND_DRAWN.get((index, chr(code)))
            if hand is not None:
                cell = [[1 if ch == "#" else 0 for ch in row] for row in hand]
                width = fixed or len(hand[0])
            assert len(cell) == height, (index, code)
            if code in src[name][0]:
                check_shape(f"font {index}", code, src[name][0][code],
                            [row[:width] for row in cell], rows=hand is None)
            if code != 0x20:
                assert any(any(row[:width]) for row in cell), (index, code)
            assert width <= bytes_per_row * 8
            glyphs.append([row[:width] for row in cell])
            widths.append(width)
        fonts.append(dict(index=index, source=name, bytes_per_row=bytes_per_row, height=height,
                          fixed=fixed, glyphs=glyphs, widths=widths))

    build(0, "5x7", 1, 7, 0,
          lambda c: proportional(glyph_of("5x7", c, 7, 5), 2, 1, 2, c))
    build(1, "5x8", 2, 8, 0,
          lambda c: proportional(glyph_of("5x8", c, 8, 5), 2, 1, 2, c))
    build(2, "5x8", 2, 8, 0,
          lambda c: proportional(embolden(glyph_of("5x8", c, 8, 5), 8), 3, 1, 3, c))
    check_unused_row(src["6x13B"][0], 0, "6x13B")
    build(3, "6x13B", 1, 12, 8,
          lambda c: (8, shift_right(crop_rows(glyph_of("6x13B", c, 13, 6), 1, 12), 1, 8)))
    check_unused_row(src["8x13B"][0], 0, "8x13B")
    build(4, "8x13B", 2, 12, 9,
          lambda c: (9, shift_right(crop_rows(glyph_of("8x13B", c, 13, 8), 1, 12), 1, 9)))
    build(5, "9x18B", 3, 18, 0,
          lambda c: proportional(double_columns(glyph_of("9x18B", c, 18, 9)), 5, 0, 5, c))
    return fonts


def row_bytes(row, bytes_per_row):
    value = 0
    for x in range(bytes_per_row * 8):
        value = value << 1 | (row[x] if x < len(row) else 0)
    return [(value >> (8 * (bytes_per_row - 1 - b))) & 0xFF for b in range(bytes_per_row)]


def char_name(code):
    ch = chr(code)
    if ch == "\\":
        return "backslash"
    if ch == "'":
        return "quote"
    return f"'{ch}'"


def write_font(out_dir, font):
    n = font["index"]
    lines = [
        f"// font_data_{n}.cpp - glyphs of built-in caption font {n}.",
        "//",
        "// Made by src/overlay/fonts/make_fonts.py from the X11 \"Misc Fixed\" font",
        f"// {font['source']} (public domain; see src/overlay/fonts/SOURCES.md). Do not edit:",
        "// change the script and run it again.",
        "//",
        f"// Characters 0x{FIRST:02X} to 0x{LAST:02X}, {font['height']} rows of "
        f"{font['bytes_per_row']} byte(s) each, bit 7 of a row's",
        "// first byte the leftmost pixel; " +
        (f"fixed width {font['fixed']}." if font["fixed"] else "widths in kFont%dWidths." % n),
        "// clang-format off",
        '#include "overlay/font_data.h"',
        "",
        "namespace corvane_fonts {",
        "",
        f"const std::uint8_t kFont{n}Glyphs[{(LAST - FIRST + 1) * font['height'] * font['bytes_per_row']}] = {{",
    ]
    for code, glyph in zip(range(FIRST, LAST + 1), font["glyphs"]):
        data = []
        for row in glyph:
            data += row_bytes(row, font["bytes_per_row"])
        lines.append("    " + ", ".join(f"0x{b:02X}" for b in data) + f",  // {char_name(code)}")
    lines.append("};")
    lines.append("")
    if not font["fixed"]:
        lines.append(f"const std::uint8_t kFont{n}Widths[{LAST - FIRST + 1}] = {{")
        widths = font["widths"]
        for start in range(0, len(widths), 16):
            chunk = widths[start:start + 16]
            lines.append("    " + ", ".join(f"{w:2d}" for w in chunk) +
                         f",  // 0x{FIRST + start:02X}")
        lines.append("};")
        lines.append("")
    lines.append("}  // namespace corvane_fonts")
    lines.append("// clang-format on")
    with open(os.path.join(out_dir, f"font_data_{n}.cpp"), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--fonts", default="/usr/share/fonts/X11/misc",
                        help="folder of the X11 misc fonts (.pcf.gz)")
    parser.add_argument("--out", default=os.path.dirname(here),
                        help="folder the font_data_N.cpp files go to")
    args = parser.parse_args()
    for font in make_fonts(args.fonts):
        write_font(args.out, font)
        w = font["widths"]
        print(f"font {font['index']}: {font['source']}, widths {min(w)} to {max(w)}")


if __name__ == "__main__":
    main()
