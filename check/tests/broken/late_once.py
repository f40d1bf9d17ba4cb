"""Answers one session request, the 30th, SECONDS late: once across restarts,
as MARKER records.  late_once.py SECONDS MARKER"""
import os
import sys
import time
import base
class Helper(base.Helper):
    sessions = 0
    def answer(self, request):
        if isinstance(request, dict) and request.get("op") == "session":
            self.sessions += 1
            if self.sessions == 30 and not os.path.exists(sys.argv[2]):
                open(sys.argv[2], "w").close()
                time.sleep(float(sys.argv[1]))
        return super().answer(request)
Helper().serve()
