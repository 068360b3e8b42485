#!/usr/bin/env python3
"""Reads the program's window over AT-SPI as a screen reader does.

desktop_access.py PID PAGE_TEXT READ_FLAG LISTEN_FLAG SELECTED_FLAG DONE_FLAG

Finds the application of process PID on the desktop's accessibility bus, its buttons by
name and the document's text (it must be PAGE_TEXT, the page as pdftotext reads it, word for
word); then makes READ_FLAG, after which the window's script presses F10, and waits for the
Menu button to have the focus; then presses the Menu button through its action and waits for
the main menu's items. Then it listens for caret moves and selection changes and makes LISTEN_FLAG,
after which the script closes the menu, opens the find bar, types "tour" and selects it with
Ctrl+A: the find box's caret must be reported after the fourth character and its selection as
the four characters. Then it makes SELECTED_FLAG, after which the script closes the find bar
and selects the document's text with Ctrl+A: the document's selection must be its page's text. Then it asks the Home button to take the focus
(grab_focus) and waits for Home to be the focused node. Makes DONE_FLAG at the end. Every wait
is bounded (90 s in all).
"""
import sys
import time

import pyatspi
from gi.repository import GLib

pid, page_text, read_flag, listen_flag, selected_flag, done_flag = (int(sys.argv[1]), sys.argv[2], sys.argv[3],
                                                                     sys.argv[4], sys.argv[5], sys.argv[6])
deadline = time.monotonic() + 90
failures = []


def fail(message):
    failures.append(message)
    print("FAILED: " + message, flush=True)


def until(what, probe):
    """probe() until it gives something true; None after the deadline."""
    last = None
    while time.monotonic() < deadline:
        try:
            found = probe()
            if found:
                return found
        except Exception as error:  # the application may not answer yet
            last = error
        # Events come in through the main loop.
        end = time.monotonic() + 0.1
        while time.monotonic() < end:
            if not GLib.MainContext.default().iteration(False):
                time.sleep(0.01)
    fail(f"{what} (last error: {last})")
    return None


def walk(node, depth=0):
    if depth > 60:
        return
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def touch(path):
    open(path, "w").close()


app = until("the application on the accessibility bus", application)
if app is not None:
    if app.name != "Tirven":
        fail(f'the application is named "{app.name}", not "Tirven"')
    frame = until("the application's window", lambda: app.getChildAtIndex(0))

    def node(role, name=None, starts=None):
        def probe():
            frame.clearCache()
            for n in walk(frame):
                n.clearCache()
                if n.getRole() == role and (name is None or n.name == name) and (
                        starts is None or n.name.startswith(starts)):
                    return n
            return None
        return probe

    for name in ("Home", "Open a file", "Menu"):
        until(f'a push button named "{name}"', node(pyatspi.ROLE_PUSH_BUTTON, name))
    doc = until("the document node", node(pyatspi.ROLE_DOCUMENT_TEXT, starts="tour.pdf, page 1 of 3"))
    if doc is not None:
        text = doc.queryText()
        got = text.getText(0, -1)
        if text.characterCount != len(got):
            fail(f"the document counts {text.characterCount} characters for a text of {len(got)}")
        want = open(page_text, encoding="utf-8").read()
        if got.split() != want.split():
            fail(f"the document reads {got!r}, pdftotext reads {want!r}")
        extents = doc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            fail(f"the document has no extent on the screen: {extents}")
    touch(read_flag)

    def menu_focused():
        button = node(pyatspi.ROLE_PUSH_BUTTON, "Menu")()
        return button if button is not None and button.getState().contains(pyatspi.STATE_FOCUSED) else None

    menu = until("the Menu button focused after F10", menu_focused)
    if menu is not None:
        action = menu.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if names != ["press"]:
            fail(f"the Menu button's actions are {names}")
        else:
            action.doAction(0)
            until("the main menu's items after the Menu button's press", node(pyatspi.ROLE_MENU_ITEM))

    carets, selections = [], []

    def on_text_event(event):
        try:
            if event.source.get_process_id() != pid:
                return
            if event.type.startswith("object:text-caret-moved"):
                carets.append((event.source.getRole(), event.detail1))
            else:
                text = event.source.queryText()
                picked = [text.getSelection(i) for i in range(text.getNSelections())]
                selections.append((event.source.getRole(), picked, text.characterCount))
        except Exception:
            pass

    events = ("object:text-caret-moved", "object:text-selection-changed")
    pyatspi.Registry.registerEventListener(on_text_event, *events)
    # The application learns of the new listener through the registry.
    until("a pause for the listener to be known", lambda: time.sleep(0.5) or True)
    touch(listen_flag)
    if until("the find box's caret after typing \"tour\"",
             lambda: (pyatspi.ROLE_ENTRY, 4) in carets) is None:
        print(f"carets seen: {carets}", flush=True)
    if until("the find box's selection of \"tour\"",
             lambda: any(r == pyatspi.ROLE_ENTRY and p == [(0, 4)] for r, p, _ in selections)) is None:
        print(f"selections seen: {selections}", flush=True)
    touch(selected_flag)
    if until("the document's selection of its page",
             lambda: any(r == pyatspi.ROLE_DOCUMENT_TEXT and len(p) == 1 and p[0][0] <= 1 and p[0][1] >= n - 1
                         for r, p, n in selections)) is None:
        print(f"selections seen: {selections}", flush=True)
    pyatspi.Registry.deregisterEventListener(on_text_event, *events)

    home = node(pyatspi.ROLE_PUSH_BUTTON, "Home")()
    grabbed = False
    try:
        grabbed = home is not None and home.queryComponent().grabFocus()
    except Exception as error:
        fail(f"grab_focus on the Home button: {error}")
    if home is None:
        fail("no Home button to focus")
    elif not grabbed:
        fail("the Home button did not take the focus")
    else:
        def home_focused():
            button = node(pyatspi.ROLE_PUSH_BUTTON, "Home")()
            return button is not None and button.getState().contains(pyatspi.STATE_FOCUSED)
        until("the Home button focused after grab_focus", home_focused)
touch(read_flag)
touch(listen_flag)
touch(selected_flag)
touch(done_flag)
sys.exit(1 if failures else 0)
