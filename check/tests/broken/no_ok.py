"""Answers the ready report without ok."""
import base
class Helper(base.Helper):
    def answer(self, request):
        if isinstance(request, dict) and request.get("op") == "ui_ready":
            return {"value": None}
        return super().answer(request)
Helper().serve()
