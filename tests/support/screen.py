# SPDX-License-Identifier: MIT
"""The text that a terminal shows for what a program wrote to it: a small model of the screen
that knows the control sequences that console programs write (Wine's console among them, which
moves the cursor over spaces and erases to the line's end), enough to read the lines back as a
person sees them. Sequences that change nothing on the screen (modes, colours, titles) are
passed over.
"""

import re

# A CSI sequence (its parameters and final byte), another escape sequence (an OSC string, a
# character set choice, any other ESC and one byte), a control character, or text.
_PIECES = re.compile(r"\x1b\[([0-9;?]*)[ -/]*([@-~])|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[()#].|\x1b.|"
                     r"[\r\n\b\t]|[^\x1b\r\n\b\t]+")


class _Screen:
    def __init__(self):
        self.rows = {}
        self.row = 0
        self.column = 0

    def write(self, text):
        line = self.rows.setdefault(self.row, [])
        for character in text:
            if self.column >= len(line):
                line.extend(" " * (self.column - len(line) + 1))
            line[self.column] = character
            self.column += 1

    def erase_line(self, mode):
        line = self.rows.setdefault(self.row, [])
        if mode == 0:
            del line[self.column:]
        elif mode == 1:
            line[:self.column + 1] = " " * min(len(line), self.column + 1)
        else:
            line.clear()

    def erase_screen(self, mode):
        if mode == 0:
            self.erase_line(0)
            self.rows = {row: line for row, line in self.rows.items() if row <= self.row}
        else:
            self.rows.clear()

    def control(self, parameters, final):
        numbers = [int(number) if number else 0 for number in parameters.lstrip("?").split(";")]
        count = max(numbers[0], 1)
        if final == "A":
            self.row = max(self.row - count, 0)
        elif final == "B":
            self.row += count
        elif final == "C":
            self.column += count
        elif final == "D":
            self.column = max(self.column - count, 0)
        elif final == "G":
            self.column = count - 1
        elif final in "Hf":
            self.row = count - 1
            self.column = max(numbers[1] if len(numbers) > 1 else 1, 1) - 1
        elif final == "K":
            self.erase_line(numbers[0])
        elif final == "J":
            self.erase_screen(numbers[0])

    def lines(self):
        last = max((row for row, line in self.rows.items() if "".join(line).strip()), default=-1)
        return ["".join(self.rows.get(row, [])).rstrip() for row in range(last + 1)]


def screen_lines(shown):
    """The lines that a terminal shows for the UTF-8 bytes `shown`, top to bottom, each without
    trailing spaces, up to the last line that holds anything."""
    screen = _Screen()
    for piece in _PIECES.finditer(shown.decode("utf-8", "replace")):
        text = piece.group(0)
        if piece.group(2):
            screen.control(piece.group(1), piece.group(2))
        elif text == "\r":
            screen.column = 0
        elif text == "\n":
            screen.row += 1
        elif text == "\b":
            screen.column = max(screen.column - 1, 0)
        elif text == "\t":
            screen.column = (screen.column // 8 + 1) * 8
        elif not text.startswith("\x1b"):
            screen.write(text)
    return screen.lines()
