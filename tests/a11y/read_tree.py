"""Reads the running program's accessible tree from the desktop's
accessibility bus, as a screen reader does, prints it, and checks what a
blind user needs: the gauge as a progress bar with its percentage, the time
and the date as named text, and the view named after what it shows."""
import re
import warnings
import sys
import time

import gi

warnings.simplefilter("ignore", DeprecationWarning)
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402


def find_app(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and (app.get_name() or '').lower() == name:
                return app
        time.sleep(0.3)
    return None


def describe(node):
    role, name, desc = node.get_role_name(), node.get_name(), node.get_description()
    line = '%s %r' % (role, name)
    if desc:
        line += ' desc=%r' % desc
    value = node.get_value_iface()
    if value is not None:
        line += ' value=%g' % value.get_current_value()
    text = node.get_text_iface()
    if text is not None:
        whole = text.get_text(0, text.get_character_count())
        line += ' text=%r' % (whole if len(whole) <= 60 else whole[:60] + '…')
    return line


def walk(node, depth, out, nodes):
    out.append('  ' * depth + describe(node))
    nodes.append(node)
    if node.get_role_name() == 'menu bar':
        return  # the 75 cameras: named items, not needed here
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, out, nodes)


def tree(app):
    out, nodes = [], []
    walk(app, 0, out, nodes)
    return out, nodes


def main():
    app = find_app('vistaurbe')
    if app is None:
        print('FAIL: the program is not on the accessibility bus')
        return 1
    deadline = time.time() + 20
    while True:
        lines, nodes = tree(app)
        by = {(n.get_role_name(), n.get_name()): n for n in nodes}
        gauge = by.get(('progress bar', 'Descarga'))
        hour = by.get(('label', 'Hora'))
        done = (gauge is not None and gauge.get_value_iface().get_current_value() == 100
                and hour is not None and hour.get_text_iface().get_character_count() > 1)
        if done or time.time() > deadline:
            break
        time.sleep(0.3)
    print('\n'.join(lines))
    problems = []
    if gauge is None or gauge.get_value_iface().get_current_value() != 100:
        problems.append('no progress bar "Descarga" at 100')
    if hour is None:
        problems.append('no text "Hora"')
    else:
        t = hour.get_text_iface()
        if not re.fullmatch(r'\d{1,2}:\d\d:\d\d', t.get_text(0, t.get_character_count())):
            problems.append('"Hora" does not read as a time')
    date = by.get(('label', 'Fecha'))
    if date is None or date.get_text_iface().get_character_count() < 6:
        problems.append('no date under "Fecha"')
    if not any(n.get_role_name() in ('document frame', 'image') and n.get_name() for n in nodes):
        problems.append('the view has no name')
    for problem in problems:
        print('FAIL:', problem)
    return 1 if problems else 0


sys.exit(main())
