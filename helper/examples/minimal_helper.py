#!/usr/bin/env python3
"""A minimal session helper: two pages, one request line in, one reply line out.

Run the checker against it:  gui-session-check -- python3 minimal_helper.py
"""
import json
import sys
import time

ACTIONS = {"up", "down", "left", "right", "confirm", "back", "details", "erase_back",
           "erase_forward", "space", "shift", "finish", "previous-tab", "next-tab", "select",
           "activate", "decrease", "increase", "scroll", "key_select", "key_activate", "insert",
           "caret"}
ROWS = {"room": 4, "settings": 3}  # rows per page; room row 3 opens the rule settings


def now_ms():
    return int(time.time() * 1000)


class Helper:
    def __init__(self):
        self.page, self.selected, self.epoch = "room", 0, now_ms()
        self.draft = {"name": "Evening match", "password_length": 0, "condition": 0,
                      "comment": ""}
        self.revision = 1    # changes whenever something drawn changes
        self.generation = 1  # changes with every applied event: the context
        self.sequences = {}  # last sequence number per document instance
        self.error = None

    def drawn(self):
        return (self.page, self.selected, self.epoch, json.dumps(self.draft, sort_keys=True))

    def reply(self):
        menu = {"page": self.page, "revision": self.revision, "server_time": now_ms(),
                "epoch": self.epoch, "context": self.generation, "base_revision": 0,
                "selected": self.selected, "scroll": 0, "draft": self.draft, "rotation": []}
        reply = {"menu": menu, "host": {"running": False, "applied_revision": 0}}
        if self.error:
            reply["error"] = self.error
        return reply

    def refuse(self, event):
        """The reason an event is not applied, or None."""
        if event.get("action") not in ACTIONS:
            return "Unknown action"
        sequence, instance = event.get("sequence"), event.get("instance")
        if not isinstance(sequence, int) or isinstance(sequence, bool) or sequence < 1:
            return "The event's sequence is not a positive integer"
        if sequence <= self.sequences.get(instance, 0):
            return "The event's sequence number was used before"
        self.sequences[instance] = sequence
        if self.is_stale(event.get("context")):
            return "That input was meant for an earlier screen"
        return None

    def is_stale(self, context):
        return context != self.generation

    def apply(self, action):
        rows = ROWS[self.page]
        if action in ("up", "down"):
            self.selected = (self.selected + (1 if action == "down" else -1)) % rows
        elif action in ("left", "right") and self.page == "room" and self.selected == 2:
            self.draft["condition"] = (self.draft["condition"] + (1 if action == "right" else 4)) % 5
        elif action == "confirm" and self.page == "room" and self.selected == 3:
            self.page, self.selected, self.epoch = "settings", 0, now_ms()
        elif action == "back" and self.page == "settings":
            self.page, self.selected, self.epoch = "room", 3, now_ms()

    def bump(self):
        self.revision += 1

    def session(self, event):
        if event is not None:
            self.error = self.refuse(event) if isinstance(event, dict) else "Bad event"
            if self.error is None:
                before = self.drawn()
                self.apply(event["action"])
                self.generation += 1
                if self.drawn() != before:
                    self.bump()
        return self.reply()

    def answer(self, request):
        """The reply envelope for one request."""
        op = request.get("op") if isinstance(request, dict) else None
        if op == "session":
            return {"ok": True, "value": self.session(request.get("event"))}
        if op == "snapshot":
            return {"ok": True, "value": {"helper": "minimal", "session": self.reply()}}
        if op == "ui":
            return {"ok": True, "value": self.ui(request.get("known_version"))}
        if op in ("ui_ready", "native_feed"):
            return {"ok": True, "value": None}
        return {"ok": False, "error": "Unknown request"}

    def ui(self, known_version):
        return None  # no UI bundle to offer

    def reply_lines(self, line):
        try:
            envelope = self.answer(json.loads(line.decode("utf-8")))
        except (ValueError, RecursionError):
            envelope = {"ok": False, "error": "The request is not one JSON text in UTF-8"}
        return [json.dumps(envelope, separators=(",", ":"))]

    def serve(self):
        for line in sys.stdin.buffer:
            for reply in self.reply_lines(line):
                sys.stdout.write(reply + "\n")
            sys.stdout.flush()


if __name__ == "__main__":
    Helper().serve()
