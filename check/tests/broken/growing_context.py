"""Hands out a context that grows by 200 bytes with every applied event."""
import base
class Helper(base.Helper):
    def context(self):
        return {"generation": self.generation, "trail": "." * (200 * self.generation)}
    def reply(self):
        reply = super().reply()
        reply["menu"]["context"] = self.context()
        return reply
    def is_stale(self, context):
        return context != self.context()
Helper().serve()
