"""Offers the release feed at the address given as its argument."""
import sys
import base
ENDPOINT = sys.argv[1]
class Helper(base.Helper):
    def answer(self, request):
        if isinstance(request, dict) and request.get("op") == "native_feed":
            return {"ok": True, "value": {"endpoint": ENDPOINT}}
        return super().answer(request)
Helper().serve()
