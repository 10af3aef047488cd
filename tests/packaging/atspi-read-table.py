#!/usr/bin/python3
"""Reads the scanner's window the way a screen reader does, over AT-SPI, and checks it.

    atspi-read-table.py --devices FILE [--application NAME] [--wait SECONDS]

Waits until the application shows up on the accessibility bus with one filled table row for
every device in FILE (the device simulator's --devices file: ADDRESS,MAC,SW,SERIAL,DESCRIPTION
a line), then prints what it read and checks it: the accessible names of the grid, the Refresh
button and the count caption, the grid's column headers, and the cells of every row. Then it
moves the focus to Refresh and back, and checks which objects say they have the focus; sorts
by the IP Address column from the keyboard and reads the order told and shown; and opens the
find field with Ctrl+F. In every one of these places exactly one object has the focus. Exits
with 0 when everything matches, 1 when something does not, 2 when the window never appeared.

Needs the session bus and the AT-SPI bus (dbus-run-session starts both on demand) and an
application started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
"""

import argparse
import subprocess
import sys
import time

import pyatspi

GRID_NAME = "Devices found"
BUTTON_NAME = "Refresh"
CAPTION_DESCRIPTION = "Number of rows in the device table"
HEADERS = ["#", "IP Address", "Serial Number", "MAC Address", "SW Version", "Description"]


def read_devices(path):
    """The devices of a simulator file, as the table's cells after the row number."""
    devices = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            address, mac, sw, serial, description = line.split(",", 4)
            devices.append([address, serial, mac, sw, description])
    return devices


def showing(accessible):
    states = accessible.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def descendants(accessible):
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is None:
            continue
        yield child
        # A table's cells are read through its table interface.
        if child.getRole() != pyatspi.ROLE_TABLE:
            yield from descendants(child)


def find_application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == name:
            return application
    return None


def read_window(application):
    """What a screen reader finds in the window: only what is on the screen counts."""
    # Names change as answers arrive: read them anew each time.
    application.clear_cache()
    window = {"grids": [], "buttons": [], "captions": []}
    for accessible in descendants(application):
        if not showing(accessible):
            continue
        role = accessible.getRole()
        if role == pyatspi.ROLE_TABLE:
            window["grids"].append(accessible)
        elif role == pyatspi.ROLE_PUSH_BUTTON:
            window["buttons"].append(accessible)
        elif role == pyatspi.ROLE_LABEL and accessible.description == CAPTION_DESCRIPTION:
            window["captions"].append(accessible)
    return window


def read_table(grid):
    table = grid.queryTable()
    headers = []
    for column in range(table.nColumns):
        header = table.getColumnHeader(column)
        headers.append(header.name if header is not None else None)
    rows = []
    for row in range(table.nRows):
        cells = []
        for column in range(table.nColumns):
            cell = table.getAccessibleAt(row, column)
            cells.append(cell.name if cell is not None else None)
        rows.append(cells)
    return headers, rows


def filled(rows):
    return [row for row in rows if row and row[0]]


def focused_objects(application, grid):
    """Every object that says it has the focus, the grid's cells included."""
    application.clear_cache()
    focused = []
    for accessible in descendants(application):
        if accessible.getState().contains(pyatspi.STATE_FOCUSED):
            focused.append(f"{accessible.getRoleName()} {accessible.name!r}")
    table = grid.queryTable()
    for row in range(table.nRows):
        for column in range(table.nColumns):
            cell = table.getAccessibleAt(row, column)
            if cell is not None and cell.getState().contains(pyatspi.STATE_FOCUSED):
                focused.append(f"cell {row}, {column}")
    return focused


def wait_for(condition, seconds=10):
    """Whether `condition` holds within `seconds`, asked every 0.1 s."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def press(keys):
    """Presses keys as a user does, through the X server (xdotool's names: "ctrl+alt+s")."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--devices", required=True, help="the simulator's devices file")
    parser.add_argument("--application", default="vantrel-scanner")
    parser.add_argument("--wait", type=float, default=60,
                        help="seconds to wait for the window and the answers (default 60)")
    arguments = parser.parse_args()

    devices = read_devices(arguments.devices)
    caption_text = f" {len(devices)} device found"

    # Waits for the window and the answers; the checks themselves come after, on one reading.
    deadline = time.monotonic() + arguments.wait
    application = window = None
    headers, rows = [], []
    while time.monotonic() < deadline:
        application = application or find_application(arguments.application)
        if application is not None:
            window = read_window(application)
            if len(window["grids"]) == 1 and window["captions"]:
                headers, rows = read_table(window["grids"][0])
                if (len(filled(rows)) >= len(devices)
                        and window["captions"][0].name == caption_text):
                    break
        time.sleep(0.2)

    if application is None:
        print(f"FAIL: no application named {arguments.application!r} on the accessibility bus")
        return 2
    if window is None:
        print("FAIL: the application's window could not be read")
        return 2

    print(f"application: {application.name!r}")
    for grid in window["grids"]:
        print(f"grid: {grid.name!r}")
    for button in window["buttons"]:
        print(f"button: {button.name!r} ({button.description!r})")
    for caption in window["captions"]:
        print(f"caption: {caption.name!r} ({caption.description!r})")
    print(f"headers: {headers!r}")
    for number, row in enumerate(rows, start=1):
        print(f"row {number}: {row!r}")

    failures = []

    def check(what, condition, detail=""):
        print(f"{'PASS' if condition else 'FAIL'}: {what}{': ' + detail if detail else ''}")
        if not condition:
            failures.append(what)

    grid_names = [grid.name for grid in window["grids"]]
    check(f"one grid, named {GRID_NAME!r}", grid_names == [GRID_NAME], repr(grid_names))
    button_names = [button.name for button in window["buttons"]]
    check(f"one button, named {BUTTON_NAME!r}", button_names == [BUTTON_NAME],
          repr(button_names))
    caption_names = [caption.name for caption in window["captions"]]
    check(f"the count caption reads {caption_text!r}", caption_names == [caption_text],
          repr(caption_names))
    # The header texts carry blanks that set the columns' widths; a reader skips them.
    check("the column headers", [(h or "").strip() for h in headers] == HEADERS, repr(headers))
    table_rows = filled(rows)
    check(f"{len(devices)} filled rows", len(table_rows) == len(devices), str(len(table_rows)))
    check("rows numbered from 1", [row[0] for row in table_rows]
          == [str(n) for n in range(1, len(table_rows) + 1)])
    # The table lists answers as they arrive; the devices answer in no promised order.
    found = sorted(row[1:] for row in table_rows)
    for device in sorted(devices):
        check(f"a row for {device[0]}", device in found, repr(device))
    check("every row is a device of the file", found == sorted(devices))

    grid = window["grids"][0]
    button = window["buttons"][0]
    # The focus on Refresh, as Tab puts it there: it alone says it has the focus.
    button.queryComponent().grabFocus()
    wait_for(lambda: focused_objects(application, grid) == [f"push button {BUTTON_NAME!r}"])
    focused = focused_objects(application, grid)
    check("Refresh alone has the focus", focused == [f"push button {BUTTON_NAME!r}"],
          repr(focused))

    # Tab, back in the grid: no other control's focus shares it.
    press("Tab")
    wait_for(lambda: any(f.startswith("cell ") for f in focused_objects(application, grid)))
    focused = focused_objects(application, grid)
    check("one cell alone, not the table beside it, has the focus in the grid",
          len(focused) == 1 and focused[0].startswith("cell "), repr(focused))

    # Sorted from the keyboard, from the first cell one to the right, the IP Address column: the
    # header says so, and the rows follow the addresses' numbers.
    press("Right")
    press("ctrl+alt+s")
    table = grid.queryTable()

    def sorted_column():
        application.clear_cache()
        for column in range(table.nColumns):
            header = table.getColumnHeader(column)
            if header is not None and header.description.startswith("Sorted"):
                return column, header.description
        return None

    wait_for(lambda: sorted_column() is not None)
    told = sorted_column()
    check("a sorted column's header tells its order", told is not None
          and told[1] == "Sorted in ascending order", repr(told))
    if told is not None:
        _, rows = read_table(grid)
        shown = [row[told[0]] for row in filled(rows)]
        check("the IP Address column sorted", told[0] == 1, repr(told))
        check("the rows in the addresses' order",
              shown == sorted(shown, key=lambda text: [int(part) for part in text.split(".")]),
              repr(shown))
        check("the grid tells the order", grid.description.startswith("Sorted by "),
              repr(grid.description))

    # Ctrl+F: the find field has the focus, under its name.
    press("ctrl+f")

    def find_field():
        application.clear_cache()
        for accessible in descendants(application):
            if (accessible.name == "Find in the table"
                    and accessible.getState().contains(pyatspi.STATE_FOCUSED)):
                return accessible
        return None

    wait_for(lambda: find_field() is not None)
    check("Ctrl+F puts the focus in the find field", find_field() is not None)
    focused = focused_objects(application, grid)
    check("the find field alone has the focus", len(focused) == 1, repr(focused))
    press("Escape")

    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
