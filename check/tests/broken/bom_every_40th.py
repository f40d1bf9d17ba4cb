"""Starts every 40th reply with a byte-order mark."""
import base
class Helper(base.Helper):
    replies = 0
    def reply_lines(self, line):
        self.replies += 1
        lines = super().reply_lines(line)
        return ["\ufeff" + lines[0]] if self.replies % 40 == 0 else lines
Helper().serve()
