#!/usr/bin/python3
"""Reads the running program's menus from the desktop's accessibility bus.

Prints one JSON object: the applications the registry lists (through
pyatspi), and from the web view's tree the names of the list boxes, of their
options and of the selected options. With --until NAME it waits, up to
--limit seconds, for a selected option of that name; it exits 1 when none came.

The web content's tree is read over the bus with the AT-SPI interfaces
directly: the web view's own process publishes it under
/org/a11y/webkit/accessible/, and with the toolkit of Debian 12 (GTK 4.8,
which has no AT-SPI socket for it) the registry's desktop does not reach it
through the window; pyatspi then shows the web view as an empty filler.
"""

import argparse
import json
import re
import sys
import time

import pyatspi
from gi.repository import Gio, GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"
WEB_ROOTS = "/org/a11y/webkit/accessible"


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], flags, None, None)


class Tree:
    def __init__(self, bus):
        self.bus = bus

    def call(self, name, path, interface, method, args=None):
        return self.bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 3000, None).unpack()

    def name_of(self, name, path):
        args = GLib.Variant("(ss)", (ACCESSIBLE, "Name"))
        return self.call(name, path, "org.freedesktop.DBus.Properties", "Get", args)[0]

    def has_state(self, name, path, state):
        words = self.call(name, path, ACCESSIBLE, "GetState")[0]
        bit = int(state)
        return bool(words[bit // 32] & (1 << (bit % 32)))

    def web_roots(self):
        """(bus name, path) of every web content root on the bus."""
        names = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]
        roots = []
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                xml = self.call(name, WEB_ROOTS, "org.freedesktop.DBus.Introspectable", "Introspect")[0]
            except GLib.Error:
                continue
            roots += [(name, f"{WEB_ROOTS}/{node}") for node in re.findall(r'<node name="([^"]+)"', xml)]
        return roots

    def lists(self):
        """Every list box of the web content: its name, its options' names, the selected ones."""
        found = []

        def walk(name, path, depth):
            if depth > 60:
                return
            role = self.call(name, path, ACCESSIBLE, "GetRole")[0]
            children = self.call(name, path, ACCESSIBLE, "GetChildren")[0]
            if role == int(pyatspi.ROLE_LIST_BOX):
                options = [(child, self.name_of(name, child)) for _, child in children]
                found.append({
                    "name": self.name_of(name, path),
                    "options": [text for _, text in options],
                    "selected": [text for child, text in options if self.has_state(name, child, pyatspi.STATE_SELECTED)],
                })
            for _, child in children:
                walk(name, child, depth + 1)

        for name, path in self.web_roots():
            try:
                walk(name, path, 0)
            except GLib.Error:
                pass  # the page changed under the walk: read again
        return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--until", default=None)
    parser.add_argument("--limit", type=float, default=30.0)
    args = parser.parse_args()

    desktop = pyatspi.Registry.getDesktop(0)
    tree = Tree(accessibility_bus())
    end = time.monotonic() + args.limit
    while True:
        lists = tree.lists()
        selected = [text for found in lists for text in found["selected"]]
        done = args.until is None or args.until in selected
        if done or time.monotonic() > end:
            break
        time.sleep(0.2)
    applications = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]
    print(json.dumps({"applications": applications, "lists": lists}))
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())
