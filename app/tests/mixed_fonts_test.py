#!/usr/bin/python3
"""Lines that mix the fonts of the line states: run on a private X server with a window manager and a
private session bus, at device scale 1 and 2 (app/CMakeLists.txt).

mixed_fonts_test.py KONFA: with a large font for unchanged text and the smaller default font of changes,
`konfa a.txt b.txt` on two files whose second line differs in one word draws that word (in the changed
font, dark red on violet) on the baseline of the unchanged text around it: the lowest row of its letters is
the lowest row of the black capitals beside it, and the capitals keep their tops inside the row."""

import os
import sys

from konfa_desktop import (check, end_program, failures, fresh_settings, screenshot, start_text_pair, steady,
                           stop_window_manager, text_pair_workspace, wait_until, window_box,
                           window_manager_running)

KONFA = sys.argv[1]
SCALE = int(os.environ.get("GDK_SCALE", "1"))

work, settings, files, log = text_pair_workspace("konfa-mixed-fonts-")
# Unchanged text in a font twice the default's size; the other states keep theirs.
fresh_settings(settings, ['value "UnchangedFont" sz "-27,0,0,0,400,0,0,0,0,3,2,1,49,DejaVu Serif%00"'])
# Capitals only: no letter reaches below the baseline.
for name, word in (("a.txt", "LEFT"), ("b.txt", "RIGHT")):
    with open(os.path.join(files, name), "w") as f:
        f.write("HEAD TEXT\nHEAD %s TEXT\nHEAD TEXT\n" % word)
wait_until(lambda: window_manager_running(os.path.join(work, "openbox.log")), 60)
program, frame = start_text_pair(KONFA, files, log, SCALE)
SPAN_BACKGROUND, SPAN_TEXT, TEXT = (218, 205, 230), (128, 0, 0), (0, 0, 0)


def near(colour, wanted, slack=40):
    return all(abs(a - b) <= slack for a, b in zip(colour[:3], wanted))


def baselines():
    """In the left panel: (lowest row of the changed word's letters, lowest row of the black letters in the
    same text row, top of the black letters, top of the row), or None before the word shows."""
    image = screenshot(os.path.join(work, "screen.png"))
    left, top, right, bottom = window_box(frame)
    pixels = image.load()
    middle = (left + right) // 2
    word = [(x, y) for y in range(top, min(bottom, image.height)) for x in range(left, middle)
            if near(pixels[x, y], SPAN_TEXT, 30)]
    if not word:
        return None
    # The word's letters right of the first black letter of their row (the line number before it is dark
    # red too); the row is the span's violet background around them.
    y_word = max(y for _, y in word)
    row = [y for y in range(y_word - 60 * SCALE, y_word + 60 * SCALE)
           if any(near(pixels[x, y], SPAN_BACKGROUND, 6) for x in range(middle - 400 * SCALE, middle))]
    if not row:
        return None
    row_top, row_bottom = min(row), max(row) + 1
    black = [(x, y) for y in range(row_top, row_bottom) for x in range(left, middle)
             if near(pixels[x, y], TEXT, 60)]
    if not black:
        return None
    first = min(x for x, _ in black)
    letters = [y for x, y in word if x > first and row_top <= y < row_bottom]
    if not letters:
        return None
    return max(letters), max(y for _, y in black), min(y for _, y in black), row_top


found = steady(baselines) if frame else None
check(found is not None, "the changed word shows in the changed line (%s)" % (found,))
if found:
    word_bottom, text_bottom, text_top, row_top = found
    check(abs(word_bottom - text_bottom) <= SCALE,
          "the changed word stands on the baseline of the text around it (lowest rows %d and %d)" %
          (word_bottom, text_bottom))
    check(text_top > row_top, "the large capitals keep their tops inside the row (%d below %d)" %
          (text_top, row_top))
end_program(program)
stop_window_manager()
print("%d failures" % len(failures), flush=True)
sys.exit(1 if failures else 0)
