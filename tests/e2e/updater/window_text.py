#!/usr/bin/python3
"""Prints the names and texts of everything shown in the program's windows on the accessibility bus, one a
line, so that a test can tell which view a program it cannot drive is showing."""
import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def texts(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        if node.get_state_set().contains(Atspi.StateType.SHOWING) is False and depth > 2:
            return
    except Exception:
        pass
    name = node.get_name()
    if name:
        yield name
    text = node.get_text_iface() if hasattr(node, "get_text_iface") else None
    if text is not None:
        content = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
        if content and content.strip() and content != name:
            yield content
    for i in range(node.get_child_count()):
        yield from texts(node.get_child_at_index(i), depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None:
        for line in texts(app):
            print(line.replace("\n", " "))
