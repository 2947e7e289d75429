#!/usr/bin/env python3
"""End-to-end test: the real brimscope binary in a real X server.

Starts Xvfb, runs the program in an empty temporary working directory,
types commands and keys with xdotool as a user would, closes the window the
way a window manager does (a WM_DELETE_WINDOW client message) and checks
the files the program leaves behind.

usage: e2e_test.py BRIMSCOPE_BINARY PHOTO_MAKER FEATURE_PLUGIN
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay, protocol

TITLE = "Brimscope v0.1.8"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def start_xvfb():
    # -noreset: by default the server resets when its last client leaves, and
    # a program that connects during the reset is refused ("could not connect
    # to display"); the test starts the program a second time right after the
    # first one ended.
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
    return server, ":" + number.decode().strip()


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True,
                          text=True, timeout=60).stdout.strip()


def find_window(env, timeout=60):
    """The main window, once it is on the screen (named and mapped)."""
    window = wait_for_window(env, TITLE, timeout, visible=True)
    if window is None:
        raise RuntimeError("the main window did not appear")
    return window


def focus(env, window, timeout=30.0):
    """Gives the window the keyboard; a window that is not mapped yet refuses."""
    deadline = time.time() + timeout
    while True:
        done = subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=env,
                              capture_output=True, timeout=30)
        if done.returncode == 0:
            return
        if time.time() >= deadline:
            raise RuntimeError(f"window {window} does not take the focus: {done.stderr!r}")
        time.sleep(0.2)


def wait_for_window(env, pattern, timeout=30.0, visible=False):
    """The newest window whose name matches (and that is mapped, if visible),
    waiting up to timeout; None if none."""
    deadline = time.time() + timeout
    only_visible = ["--onlyvisible"] if visible else []
    while True:
        found = subprocess.run(["xdotool", "search", *only_visible, "--name", pattern], env=env,
                               capture_output=True, text=True).stdout.split()
        if found or time.time() >= deadline:
            return int(found[-1]) if found else None
        time.sleep(0.2)


def describe_windows(env):
    """The visible windows and their names, for a report."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=env,
                         capture_output=True, text=True).stdout.split()
    names = []
    for window_id in ids:
        name = subprocess.run(["xdotool", "getwindowname", window_id], env=env,
                              capture_output=True, text=True).stdout.strip()
        names.append(f"{window_id} {name!r}")
    return ", ".join(names) or "none"


def write_script(path, lines):
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def start_program(binary, workdir, env):
    """The program in the working directory, with its window on the screen
    and holding the keyboard."""
    program = subprocess.Popen([binary], cwd=workdir, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    window = find_window(env)
    focus(env, window)
    time.sleep(0.5)
    return program, window


def close_and_wait(display_name, env, window, program, timeout, what):
    """One close request; checks that the program then ends within the time."""
    close_gracefully(display_name, window)
    try:
        program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        check(False, f"{what}; visible windows: {describe_windows(env)}")
        program.kill()
        program.wait()


def type_line(env, text, settle=0.4):
    xdotool(env, "type", "--delay", "15", text)
    xdotool(env, "key", "Return")
    time.sleep(settle)


def close_gracefully(display_name, window_id):
    """Asks the window to close, as a window manager would."""
    conn = xdisplay.Display(display_name)
    window = conn.create_resource_object("window", window_id)
    protocols = conn.intern_atom("WM_PROTOCOLS")
    delete = conn.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    # Wait until the server has handled the request before hanging up: a
    # connection closed right after its last write loses that request now
    # and then (about one close in thirty), and the program never sees it.
    conn.sync()
    conn.close()


def save_screenshot(display_name, path):
    """Writes the screen as a PNG, for a person to look at."""
    import struct
    import zlib
    conn = xdisplay.Display(display_name)
    root = conn.screen().root
    geometry = root.get_geometry()
    width, height = geometry.width, geometry.height
    raw = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    rows = b"".join(b"\0" + bytes(px for i in range(y * width * 4, (y + 1) * width * 4, 4)
                                    for px in (raw[i + 2], raw[i + 1], raw[i]))
                    for y in range(height))
    conn.close()

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8").split("\n")[:-1]


def pane_pixels(display_name, window_id):
    """The pixels inside the output pane (its place in the window is fixed
    by the form: 1001 x 221 at 20, 282), a few pixels in from its frame."""
    conn = xdisplay.Display(display_name)
    window = conn.create_resource_object("window", window_id)
    data = window.get_image(24, 286, 993, 213, X.ZPixmap, 0xFFFFFFFF).data
    conn.close()
    return data


def check_output_painted_during_command(binary, workdir, env, display_name):
    """A command that works for a long time without event processing (here
    evaluateindex waiting for a gnuplot that waits for the test) shows its
    echo and its messages meanwhile."""
    fake_bin = os.path.join(workdir, ".fakebin")
    os.mkdir(fake_bin)
    fake_gnuplot = os.path.join(fake_bin, "gnuplot")
    with open(fake_gnuplot, "w") as f:
        f.write("#!/bin/sh\ntouch gnuplot-started\n"
                "i=0; while [ ! -e gnuplot-release ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                "exit 1\n")
    os.chmod(fake_gnuplot, 0o755)
    started = os.path.join(workdir, "gnuplot-started")
    env = dict(env, PATH=fake_bin + os.pathsep + env.get("PATH", ""))
    program, window = start_program(binary, workdir, env)
    try:
        for line in ['db = loaddatabase("Photos")', 'updatefeature(db, "hsv")',
                     'q = loadimage("Photos/im2.jpg")', 'updatefeature(q, "hsv")',
                     'r = searchimage(db, q)']:
            type_line(env, line, settle=0.5)
        xdotool(env, "type", "--delay", "15", 'evaluateindex(r, "tree")')
        time.sleep(1.0)
        before = pane_pixels(display_name, window)
        xdotool(env, "key", "Return")
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.exists(started):
            time.sleep(0.05)
        check(os.path.exists(started), "evaluateindex starts gnuplot")
        time.sleep(0.5)
        during = pane_pixels(display_name, window)
        check(during != before, "the echo and the messages are on the screen while the command works")
        with open(os.path.join(workdir, "gnuplot-release"), "w"):
            pass
        time.sleep(1.0)
    finally:
        close_and_wait(display_name, env, window, program, 30,
                       "the program ends after the command that waited for gnuplot")


def main():
    binary, photo_maker, plugin = (os.path.abspath(arg) for arg in sys.argv[1:4])
    workdir = tempfile.mkdtemp(prefix="brimscope-e2e-")
    # A feature plug-in ("mean", four values) where the program looks for them.
    shutil.copy(plugin, os.path.join(workdir, "FeatureMean.so"))
    server, display_name = start_xvfb()
    program = None
    try:
        runtime = os.path.join(workdir, ".runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display_name, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
        env.pop("WAYLAND_DISPLAY", None)

        # A small photo collection and a script that walks the main road.
        photos = os.path.join(workdir, "Photos")
        subprocess.run([photo_maker, photos], check=True, timeout=120)
        script_lines = [
            'db = loaddatabase("Photos")',
            'updatefeature(db, "HSV")',
            'updatefeature(db, "lbp")',
            'segmentimage(db, "grid")',
            'savefeature(db, "hsv")',
            'savefeature(db, "lbp")',
            'updatefeature(db, "Mean")',
            'savefeature(db, "mean")',
            'q = loadimage("Photos/im2.jpg")',
            'updatefeature(q, "hsv")',
            'updatefeature(q, "lbp")',
            'result = searchimage(db, q)',
        ]
        write_script(os.path.join(workdir, "road.txt"), script_lines)

        program, window = start_program(binary, workdir, env)

        type_line(env, "help")
        xdotool(env, "key", "Escape")      # help keeps its text in the line
        type_line(env, "x = (a)")          # a syntax error
        xdotool(env, "key", "Up")          # the syntax error comes back...
        time.sleep(0.2)
        xdotool(env, "key", "Return")      # ...and runs again
        time.sleep(0.3)
        type_line(env, "reset()")
        type_line(env, 'executescript("road.txt")', settle=1.0)

        # Wait until the script has run: its last line saves nothing, so
        # watch the feature store written in the middle of it instead.
        deadline = time.time() + 120
        store = os.path.join(workdir, "FeatureStorage")
        expected_store = {f"{f}-im{i}.dat" for f in ("hsv", "lbp", "mean") for i in (1, 2, 10)}
        while time.time() < deadline and not expected_store <= set(os.listdir(store)):
            time.sleep(0.3)
        time.sleep(1.0)

        # The best matches in the 4 x 4 result dialog, closed as a user does.
        type_line(env, "displayindex(result)", settle=0.2)
        dialog = wait_for_window(env, "^Dialog$")
        check(dialog is not None, "displayindex opens the result dialog")
        if dialog is not None:
            time.sleep(0.5)
            if os.environ.get("BRIMSCOPE_E2E_SCREENSHOT"):
                save_screenshot(display_name, os.environ["BRIMSCOPE_E2E_SCREENSHOT"] + ".dialog.png")
            # Escape closes a dialog, as its Close button does.
            deadline = time.time() + 60
            while time.time() < deadline and wait_for_window(env, "^Dialog$", 0.5):
                subprocess.run(["xdotool", "windowfocus", "--sync", str(dialog), "key", "Escape"],
                               env=env, capture_output=True, timeout=30)
            check(wait_for_window(env, "^Dialog$", 0.5) is None, "Escape closes the dialog")
        focus(env, window)

        # Read the output pane as a user would: select all of it and copy.
        xdotool(env, "mousemove", "--window", str(window), "600", "400", "click", "1")
        xdotool(env, "key", "ctrl+a", "ctrl+c")
        time.sleep(0.3)
        pane = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=env,
                              capture_output=True, timeout=30).stdout.decode("utf-8", "replace")
        pane_lines = pane.split("\n")
        help_at = pane_lines.index("> help") if "> help" in pane_lines else -1
        check(help_at >= 0 and pane_lines[help_at + 1] == "  Available functions:"
              and pane_lines[help_at + 2] == "  - loadimage",
              "help lists the functions in the output pane")
        check(pane.count("> x = (a)\n  Syntax error while parsing function call\n") == 2,
              "the syntax error is reported twice (typed, then recalled with Up)")
        for message in ["  Scanning..", "  Database contains 3 images",
                        "  Processing.. this could take some time", "  Processing done",
                        "  Matching with features: hsv, lbp"]:
            check(message in pane_lines, f"the output pane shows {message.strip()!r}")
        check("Function failed" not in pane, "no command of the script failed")

        if os.environ.get("BRIMSCOPE_E2E_SCREENSHOT"):
            save_screenshot(display_name, os.environ["BRIMSCOPE_E2E_SCREENSHOT"])
        close_and_wait(display_name, env, window, program, 20, "the program ends on the first close request")
        output = program.stdout.read().decode("utf-8", "replace")
        check(program.returncode == 0, f"the program exits normally (code {program.returncode})")
        if output.strip():
            print("program output:\n" + output)

        history_file = os.path.join(workdir, "CommandHistory.txt")
        check(os.path.isfile(history_file), "CommandHistory.txt is written at exit")
        history = read_lines(history_file) if os.path.isfile(history_file) else []
        typed = ['executescript("road.txt")', "reset()", "x = (a)", "x = (a)", "help"]
        expected_history = ["displayindex(result)"] + list(reversed(script_lines)) + typed
        check(history == expected_history[:25],
              f"the history holds the commands newest first: {history}")
        check(os.path.isdir(store), "the FeatureStorage directory exists")
        stored = set(os.listdir(store)) if os.path.isdir(store) else set()
        check(stored == expected_store, f"the feature store holds one file per image and feature: {sorted(stored)}")
        sizes = {name.split("-")[0]: os.path.getsize(os.path.join(store, name)) for name in stored}
        check(sizes == {"hsv": 256 * 8, "lbp": 256 * 8, "mean": 4 * 8},
              f"stored features: 256 doubles of hsv and lbp, 4 of the plug-in: {sizes}")

        # A second run, closed while a long script runs: the script goes on
        # to its last line, then the program ends on that one request.
        long_lines = ['db = loaddatabase("Photos")'] + ['updatefeature(db, "lbp")'] * 600 + ["reset()"]
        write_script(os.path.join(workdir, "long.txt"), long_lines)
        program, window = start_program(binary, workdir, env)
        type_line(env, 'executescript("long.txt")', settle=0.3)
        check(program.poll() is None, "the program runs the long script")
        close_and_wait(display_name, env, window, program, 60,
                       "a close request during a script ends the program after the script")
        check(program.returncode == 0, f"closed during a script, the program exits normally "
                                       f"(code {program.returncode})")
        history = read_lines(history_file) if os.path.isfile(history_file) else []
        check(history[:1] == ["reset()"],
              f"the script ran to its last line before the program ended: {history[:1]}")

        check_output_painted_during_command(binary, workdir, env, display_name)
    finally:
        if program and program.poll() is None:
            program.kill()
        server.terminate()
        server.wait()
        shutil.rmtree(workdir, ignore_errors=True)

    if failures:
        print(f"e2e: {len(failures)} check(s) failed")
        return 1
    print("e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
