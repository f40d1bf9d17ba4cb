"""Applies events whatever context they carry."""
import base
class Helper(base.Helper):
    def is_stale(self, context):
        return False
Helper().serve()
