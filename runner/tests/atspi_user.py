#!/usr/bin/python3
"""A screen-reader user of the runner's window, through the accessibility tree (AT-SPI) only:
    atspi_user.py audit                      every showing interactive item, with its role, name
                                             and actions; fails on one without a name or action
    atspi_user.py press ROLE PATTERN [SECS]  waits for an enabled showing item whose name matches
                                             the pattern (a regular expression) and does its
                                             press action (a toggle for a choice)
    atspi_user.py type PATTERN TEXT          focuses the matching text field and types the text
    atspi_user.py wait ROLE PATTERN [SECS]   waits for a showing item that matches
    atspi_user.py selected ROLE PATTERN      fails unless the matching item is selected or checked
    atspi_user.py focused                    prints the role and name of the focused item
ROLE is an AT-SPI role name ("push button", "radio button", "page tab", "label", …) or "any"."""
import re
import sys
import time

import pyatspi

APP_NAME = "tervane"
# Roles a user operates; each needs a name and a way to operate it.
INTERACTIVE = {"push button", "toggle button", "radio button", "check box", "page tab",
               "list item", "menu item", "link", "combo box", "slider", "spin button",
               "scroll bar", "text", "password text", "entry"}
TEXT_ROLES = {"text", "password text", "entry"}
NO_OPERATION = {"SetFocus", ""}


def application():
    for _ in range(100):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP_NAME:
                return app
        time.sleep(0.1)
    sys.exit(f"no accessible application named {APP_NAME}")


def showing(node):
    """The showing items below node, depth first (reading order)."""
    for child in node:
        if child is None:
            continue
        try:
            states = child.getState()
        except Exception:  # an item that went while the tree was read
            continue
        if not states.contains(pyatspi.STATE_SHOWING):
            continue
        yield child
        yield from showing(child)


def actions(item):
    try:
        action = item.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def operations(item):
    return [name for name in actions(item) if name not in NO_OPERATION]


def describe(item):
    return f"{item.getRoleName()} {item.name!r} {actions(item)} {item.description!r}"


def find(role, pattern, enabled=False, description=False):
    regex = re.compile(pattern)
    for item in showing(application()):
        if role != "any" and item.getRoleName() != role:
            continue
        if not (regex.search(item.name or "") or
                (description and regex.search(item.description or ""))):
            continue
        if enabled and not item.getState().contains(pyatspi.STATE_ENABLED):
            continue
        return item
    return None


def wait(role, pattern, seconds, enabled=False, description=False):
    deadline = time.monotonic() + seconds
    while True:
        item = find(role, pattern, enabled, description)
        if item is not None:
            return item
        if time.monotonic() > deadline:
            shown = "\n  ".join(describe(i) for i in showing(application()))
            sys.exit(f"no showing {role} matching {pattern!r} within {seconds} s; showing:\n  {shown}")
        time.sleep(0.25)


def settled():
    """The showing items once a page's transition has ended (two reads alike)."""
    last = None
    for _ in range(20):
        items = list(showing(application()))
        now = [describe(i) for i in items]
        if now == last:
            return items
        last = now
        time.sleep(0.3)
    return items


def audit():
    faults = []
    for item in settled():
        role = item.getRoleName()
        if role not in INTERACTIVE:
            continue
        print(describe(item))
        name = item.name or ""
        # Qt's bridge leaves a masked field's name out and gives its label as the description.
        if role == "password text":
            name = name or item.description or ""
        if not name.strip():
            faults.append(f"no name: {describe(item)}")
        operable = operations(item)
        if role in TEXT_ROLES:
            operable = operable or ("EditableText" in pyatspi.listInterfaces(item)) or \
                item.getState().contains(pyatspi.STATE_FOCUSABLE)
        if not operable:
            faults.append(f"no action: {describe(item)}")
    if faults:
        sys.exit("\n".join(faults))


def press(role, pattern, seconds):
    item = wait(role, pattern, seconds, enabled=True)
    names = operations(item)
    for wanted in ("Press", "Toggle"):
        if wanted in names:
            before = describe(item)
            item.queryAction().doAction(actions(item).index(wanted))
            print(f"pressed {before}")
            return
    sys.exit(f"nothing to press on {describe(item)}")


def type_text(pattern, text):
    item = wait("any", pattern, 10, enabled=True, description=True)
    if item.getRoleName() not in TEXT_ROLES:
        sys.exit(f"not a text field: {describe(item)}")
    item.queryComponent().grabFocus()
    for _ in range(40):
        if item.getState().contains(pyatspi.STATE_FOCUSED):
            break
        time.sleep(0.05)
    else:
        sys.exit(f"the field did not take the focus: {describe(item)}")
    for character in text:
        key(character)
    try:
        count = item.queryText().characterCount
    except NotImplementedError:
        count = None
    print(f"typed {len(text)} characters into {describe(item)}; it holds {count}")


# The shifted characters of the US layout, which the registry's own string typing loses.
SHIFTED = set('~!@#$%^&*()_+{}|:"<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ')
SHIFT = 0xFFE1


def key(character):
    code = ord(character)
    keysym = code if code < 0x100 else 0x01000000 + code
    shifted = character in SHIFTED
    if shifted:
        pyatspi.Registry.generateKeyboardEvent(SHIFT, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    if shifted:
        pyatspi.Registry.generateKeyboardEvent(SHIFT, None, pyatspi.KEY_RELEASE)


def selected(role, pattern):
    item = wait(role, pattern, 10)
    states = item.getState()
    if not (states.contains(pyatspi.STATE_SELECTED) or states.contains(pyatspi.STATE_CHECKED)):
        sys.exit(f"not selected: {describe(item)}")


def focused():
    # The innermost focused item: a focus scope above it reports the focus too.
    inner = None
    for item in showing(application()):
        if item.getState().contains(pyatspi.STATE_FOCUSED):
            inner = item
    print(f"{inner.getRoleName()}\t{inner.name}" if inner is not None else "none")


def main(args):
    command, rest = args[0], args[1:]
    if command == "audit":
        audit()
    elif command == "press":
        press(rest[0], rest[1], float(rest[2]) if len(rest) > 2 else 10)
    elif command == "type":
        type_text(rest[0], rest[1])
    elif command == "wait":
        wait(rest[0], rest[1], float(rest[2]) if len(rest) > 2 else 10)
    elif command == "selected":
        selected(rest[0], rest[1])
    elif command == "focused":
        focused()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
