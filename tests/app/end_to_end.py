#!/usr/bin/env python3
"""The real application on a virtual display.

save-and-quit: a second launch hands two images to the running Veltrin, both become ready,
Space on the first row opens its preview sheet drawn with both pictures and its Done button
closes it, Ctrl+Alt+S (sent to whatever has the keyboard focus then, with no window manager to
hand it back) saves them beside their originals, and Ctrl+Q quits without a question, leaving no
scratch root behind.
save-during-handover: Save All of two images in a folder the system empties opens the folder
panel; while it is open a second launch hands two more images over; the panel's answer saves
the first two, and the two that arrived are saved afterwards.
terminate: SIGTERM while an image compresses ends Veltrin at once without a question, with no
worker and no scratch root left behind.

end_to_end.py <application folder> <work folder> [scenario]: the originals lie in the work folder,
or in the home folder when the work folder is one the system empties by itself (copies there are
saved through a folder panel instead); the test is skipped (exit 77) when both are."""

import glob
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77


def png(path, width, height, seed, noisy=False):
    """An uncompressed, slightly noisy RGB gradient: large on disk, easy to make lighter; or,
    when noisy, pure noise that keeps a worker busy for a while."""
    noise = random.Random(seed)
    if noisy:
        rows = b"".join(b"\x00" + noise.randbytes(width * 3) for _ in range(height))
    else:
        rows = b"".join(
            b"\x00" + bytes((x * 3 + y + noise.randint(0, 3)) % 256 for x in range(width * 3))
            for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                  chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


def wait_for(what, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, capture_output=True,
                          text=True).stdout.split()


def window(title="^Veltrin$"):
    """The one visible window whose title matches, with its geometry."""
    found = xdotool("search", "--onlyvisible", "--name", title)
    assert len(found) == 1, "one window %s, found %d" % (title, len(found))
    shell = xdotool("getwindowgeometry", "--shell", found[0])
    return dict((key, int(value)) for key, value in (line.split("=") for line in shell))


def shown(title):
    try:
        return window(title) and True
    except (AssertionError, subprocess.CalledProcessError):
        return False


def press(keys, title="^Veltrin$"):
    xdotool("windowfocus", "--sync", str(window(title)["WINDOW"]))
    xdotool("key", "--clearmodifiers", keys)


def type_keys(keys):
    """Keys to whatever window has the keyboard focus now, without giving it to one first."""
    xdotool("key", "--clearmodifiers", keys)


def colours(title, size=200):
    """How many distinct colours a screenshot of the middle of the window shows, in a square of
    `size` points a little above its centre, where a comparison's pictures lie."""
    found = window(title)
    left = found["X"] + (found["WIDTH"] - size) // 2
    top = found["Y"] + (found["HEIGHT"] * 2 // 5) - size // 2
    grab = ["ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", "%dx%d" % (size, size),
            "-i", "%s+%d,%d" % (os.environ["DISPLAY"], left, top), "-frames:v", "1",
            "-f", "rawvideo", "-pix_fmt", "rgb24", "-"]
    pixels = subprocess.run(grab, check=True, capture_output=True, timeout=20).stdout
    return len({pixels[i:i + 3] for i in range(0, len(pixels), 3)})


def preview(first_row):
    """Space on the first row opens its preview sheet over the window; its Done button closes
    it."""
    main = window()
    xdotool("mousemove", "--sync", str(main["X"] + first_row[0]), str(main["Y"] + first_row[1]),
            "click", "1")
    press("space")
    wait_for("the preview sheet", lambda: shown("^Preview$"), 10)
    # The original, the copy, the divider and the tags, not just an empty sheet.
    wait_for("the pictures", lambda: colours("^Preview$") > 100, 10)
    sheet = window("^Preview$")
    # Done: the first button of the bottom row, inside the sheet's 20-point margins.
    xdotool("mousemove", "--sync", str(sheet["X"] + 40), str(sheet["Y"] + sheet["HEIGHT"] - 34),
            "click", "1")
    wait_for("the sheet to close", lambda: not shown("^Preview$"), 10)


def processes():
    """(pid, parent, process group) of every live process."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(os.path.join("/proc", entry, "stat")) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            continue
        if fields[0] != "Z":
            found.append((int(entry), int(fields[1]), int(fields[2])))
    return found


def worker_groups(ancestor):
    """The process groups of the live descendants of `ancestor` apart from this test's own."""
    children, groups, pending = {}, set(), [ancestor]
    for pid, parent, group in processes():
        children.setdefault(parent, []).append((pid, group))
    while pending:
        for pid, group in children.get(pending.pop(), []):
            groups.add(group)
            pending.append(pid)
    return groups - {os.getpgrp()}


def terminate(root, originals, private):
    scratch = os.path.join(private, "tmp")
    image = os.path.join(originals, "noise.png")
    png(image, 1600, 1200, 3, noisy=True)
    first = subprocess.Popen([os.path.join(root, "Veltrin"), image], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        groups = set()

        def working():
            groups.update(worker_groups(first.pid))
            return groups

        wait_for("a worker to compress the image", working, 30)
        assert not glob.glob(os.path.join(scratch, "Veltrin-*", "*", "result.json"))
        first.terminate()
        assert first.wait(timeout=10) == 128 + signal.SIGTERM, "ends the orderly way"
        left = [pid for pid, _, group in processes() if group in groups]
        assert not left, "no worker is left: %s" % left
        assert not glob.glob(os.path.join(scratch, "Veltrin-*")), "no scratch root is left"
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def save_and_quit(root, originals, private):
    veltrin = os.path.join(root, "Veltrin")
    scratch = os.path.join(private, "tmp")
    first = subprocess.Popen([veltrin], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        socket = os.path.join(private, "runtime", "veltrin.socket")
        wait_for("the first instance to listen", lambda: os.path.exists(socket), 30)
        images = [os.path.join(originals, name) for name in ("a.png", "b.png")]
        second = subprocess.run([veltrin, *images], timeout=20)
        assert second.returncode == 0, "the second launch hands over and ends"
        results = lambda: glob.glob(os.path.join(scratch, "Veltrin-*", "*", "result.json"))
        wait_for("both copies to be ready", lambda: len(results()) == 2, 120)
        preview(first_row=(300, 191))  # the first row's name, below the header and status
        type_keys("ctrl+alt+s")
        saved = [os.path.join(originals, name) for name in ("a-veltrin.png", "b-veltrin.png")]
        wait_for("the copies beside their originals",
                 lambda: all(os.path.exists(each) for each in saved), 20)
        for original, copy in zip(images, saved):
            assert os.path.getsize(copy) < os.path.getsize(original), copy
        press("ctrl+q")
        assert first.wait(timeout=20) == 0, "quits without a question"
        assert not glob.glob(os.path.join(scratch, "Veltrin-*")), "no scratch root is left"
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def save_during_handover(root, originals, private):
    veltrin = os.path.join(root, "Veltrin")
    scratch = os.path.join(private, "tmp")
    incoming = os.path.join(scratch, "incoming")
    os.mkdir(incoming)
    images = [os.path.join(incoming, name) for name in ("a.png", "b.png", "c.png", "d.png")]
    for seed, image in enumerate(images):
        png(image, 64 + 8 * seed, 64, seed + 1)
    # The folder panel of copies from a temporary folder opens in the working folder or home.
    chosen = os.path.join(private, "home")
    first = subprocess.Popen([veltrin, *images[:2]], cwd=chosen, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        results = lambda: glob.glob(os.path.join(scratch, "Veltrin-*", "*", "result.json"))
        wait_for("both copies to be ready", lambda: len(results()) == 2, 120)
        press("ctrl+alt+s")
        panel = "Choose where to save"
        wait_for("the folder panel", lambda: shown(panel), 20)
        second = subprocess.run([veltrin, *images[2:]], timeout=20)
        assert second.returncode == 0, "the second launch hands over and ends"
        wait_for("the handed-over copies to be made behind the panel",
                 lambda: len(results()) == 4, 120)
        press("Return", panel)
        saved = [os.path.join(chosen, os.path.basename(image)) for image in images]
        wait_for("the first two copies", lambda: all(map(os.path.exists, saved[:2])), 20)
        assert first.poll() is None, "still running after saving"
        press("ctrl+alt+s")
        wait_for("the folder panel again", lambda: shown(panel), 20)
        press("Return", panel)
        wait_for("every copy", lambda: all(map(os.path.exists, saved)), 20)
        for original, copy in zip(images, saved):
            assert os.path.getsize(copy) < os.path.getsize(original), copy
        press("ctrl+q")
        assert first.wait(timeout=20) == 0, "quits without a question"
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def lasting_folder(*candidates):
    """The first candidate that the application would not count as a temporary folder.

    Saving beside originals in a temporary folder opens a folder panel instead, so the
    originals must lie elsewhere: in the build tree, or in the home folder when a clean clone
    was built under /tmp."""
    temporary = (os.path.realpath(tempfile.gettempdir()) + "/", "/tmp/", "/var/tmp/",
                 os.path.realpath(os.path.expanduser("~")) + "/.cache/")
    for folder in candidates:
        if not (os.path.realpath(folder) + "/").startswith(temporary):
            return folder
    return None


def main():
    if sys.argv[1] == "--inside":
        SCENARIOS[sys.argv[2]](*sys.argv[3:6])
        return 0
    root, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    scenario = sys.argv[3] if len(sys.argv) > 3 else "save-and-quit"
    parent = lasting_folder(work, os.path.expanduser("~"))
    if parent is None:
        print("skipped: the work folder and the home folder are temporary folders")
        return SKIPPED
    private = tempfile.mkdtemp(prefix="veltrin-e2e-")
    originals = tempfile.mkdtemp(prefix="veltrin-e2e-", dir=parent)
    try:
        for name in ("runtime", "tmp", "home"):
            os.mkdir(os.path.join(private, name), 0o700)
        png(os.path.join(originals, "a.png"), 96, 64, 1)
        png(os.path.join(originals, "b.png"), 80, 80, 2)
        environment = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(private, "runtime"),
                           TMPDIR=os.path.join(private, "tmp"),
                           HOME=os.path.join(private, "home"),
                           XDG_CONFIG_HOME=os.path.join(private, "home", ".config"))
        environment.pop("QT_QPA_PLATFORM", None)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable,
                   os.path.abspath(sys.argv[0]), "--inside", scenario, root, originals, private]
        return subprocess.run(command, env=environment, timeout=300).returncode
    finally:
        shutil.rmtree(private, ignore_errors=True)
        shutil.rmtree(originals, ignore_errors=True)


SCENARIOS = {"save-and-quit": save_and_quit, "terminate": terminate,
             "save-during-handover": save_during_handover}

if __name__ == "__main__":
    sys.exit(main())
