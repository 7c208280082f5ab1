#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the accessibility tree of a running application, read over AT-SPI as a screen reader
# reads it: one line per object, tab-separated: window, role, name, focusable (0/1),
# showing (0/1), labelled by another object (0/1), the parent's role.
#   atspi_tree.py <application name> [<window name that must be there>]
# Waits up to 30 s for the application (and that window) to appear on the accessibility bus.
import sys
import time

import pyatspi


def walk(node, window, parent_role, out, depth):
    if depth > 60:
        return
    try:
        role = node.getRoleName()
        name = node.name or ''
        states = node.getState()
        labelled = any(r.getRelationType() == pyatspi.RELATION_LABELLED_BY
                       for r in node.getRelationSet())
    except Exception:  # an object that went away while it was read
        return
    if depth == 1:
        window = name
    out.append('\t'.join([window, role, name.replace('\n', ' '),
                          str(int(states.contains(pyatspi.STATE_FOCUSABLE))),
                          str(int(states.contains(pyatspi.STATE_SHOWING))),
                          str(int(labelled)), parent_role]))
    for i in range(min(node.childCount, 500)):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, window, role, out, depth + 1)


def read_tree(application):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == application:
            out = []
            walk(app, '', '', out, 0)
            return out
    return None


def main():
    application = sys.argv[1]
    window = sys.argv[2] if len(sys.argv) > 2 else None
    deadline = time.monotonic() + 30
    while True:
        lines = read_tree(application)
        if lines is not None and (window is None or
                                  any(line.split('\t')[0] == window for line in lines)):
            print('\n'.join(lines))
            return 0
        if time.monotonic() > deadline:
            print('no application %r with window %r on the accessibility bus' %
                  (application, window), file=sys.stderr)
            return 1
        time.sleep(0.2)


sys.exit(main())
