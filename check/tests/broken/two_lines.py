"""Writes its answer to native_feed twice."""
import base
class Helper(base.Helper):
    def reply_lines(self, line):
        lines = super().reply_lines(line)
        return lines * 2 if b'"native_feed"' in line else lines
Helper().serve()
