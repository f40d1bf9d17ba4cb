"""Ends without a reply at its 500th request: `exit` with status 3, `abort` by SIGABRT."""
import os
import sys
import base
class Helper(base.Helper):
    requests = 0
    def reply_lines(self, line):
        self.requests += 1
        if self.requests == 500:
            if sys.argv[1] == "abort":
                os.abort()
            sys.exit(3)
        return super().reply_lines(line)
Helper().serve()
