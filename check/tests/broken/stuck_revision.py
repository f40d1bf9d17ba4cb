"""Keeps its first revision whatever changes."""
import base
class Helper(base.Helper):
    def bump(self):
        pass
Helper().serve()
