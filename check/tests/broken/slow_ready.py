"""Takes 20 s to answer the ready report."""
import time
import base
class Helper(base.Helper):
    def answer(self, request):
        if isinstance(request, dict) and request.get("op") == "ui_ready":
            time.sleep(20)
        return super().answer(request)
Helper().serve()
