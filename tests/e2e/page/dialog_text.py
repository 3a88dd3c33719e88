#!/usr/bin/python3
"""Prints the texts of every message box that an application on the accessibility bus shows, one a line."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BOXES = (Atspi.Role.ALERT, Atspi.Role.DIALOG)


def texts(node, depth=0):
    if node is None or depth > 12:
        return
    if node.get_role() == Atspi.Role.LABEL and node.get_name():
        yield node.get_name()
    for i in range(node.get_child_count()):
        yield from texts(node.get_child_at_index(i), depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None:
        continue
    for j in range(app.get_child_count()):
        window = app.get_child_at_index(j)
        if window is not None and window.get_role() in BOXES:
            for text in texts(window):
                print(text)
