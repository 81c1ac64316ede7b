#!/usr/bin/env python3
"""The real application on a virtual display: the header shows the bird, and while an image
compresses the bird's pose is not the idle one.

header_bird.py <application folder> <work folder>; with VELTRIN_SHOTS naming a folder, the
screenshots are kept there as PNG files to look at."""

import glob
import os
import signal
import subprocess
import sys
import time

import end_to_end

# The bird's corner of the window: below the menu bar, left of the wordmark, above the panel
# (points at scale 1).
REGION = (24, 24, 64, 76)


def window_origin():
    window = end_to_end.xdotool("search", "--onlyvisible", "--name", "^Veltrin$")
    assert len(window) == 1, "one window, found %d" % len(window)
    shell = end_to_end.xdotool("getwindowgeometry", "--shell", window[0])
    geometry = dict(line.split("=") for line in shell)
    return int(geometry["X"]), int(geometry["Y"])


def window_shown():
    """xdotool fails its search until the window is mapped."""
    try:
        return window_origin() and True
    except subprocess.CalledProcessError:
        return False


def shot(name):
    """The bird's corner as RGB rows, also saved as <name>.png when screenshots are kept."""
    x, y = window_origin()
    left, top, width, height = REGION
    grab = ["ffmpeg", "-v", "error", "-f", "x11grab", "-video_size", "%dx%d" % (width, height),
            "-i", "%s+%d,%d" % (os.environ["DISPLAY"], x + left, y + top), "-frames:v", "1"]
    pixels = subprocess.run(grab + ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"], check=True,
                            capture_output=True, timeout=end_to_end.PATIENCE).stdout
    assert len(pixels) == width * height * 3, name
    if os.environ.get("VELTRIN_SHOTS"):
        subprocess.run(grab + ["-y", os.path.join(os.environ["VELTRIN_SHOTS"], name + ".png")],
                       check=True, timeout=end_to_end.PATIENCE)
    return [pixels[i:i + 3] for i in range(0, len(pixels), 3)]


def drawn(pixels):
    """How many pixels are not the background (the top-left corner's colour)."""
    return sum(pixel != pixels[0] for pixel in pixels)


def changed(before, after):
    return sum(a != b for a, b in zip(before, after))


def settled():
    """The bird's corner once two shots in a row are alike: the greeting, and any idle gesture
    that began meanwhile, have ended. A busy machine plays them late and takes its shots
    slowly, so no fixed pause is long enough; a bird that never stands still fails."""
    deadline = time.monotonic() + end_to_end.PATIENCE
    previous = shot("idle")
    while True:
        current = shot("idle-again")
        if changed(previous, current) == 0:
            return current
        assert time.monotonic() < deadline, "the idle bird stands still between its gestures"
        previous = current


def working_pose_seen(idle, compressing):
    """Shots of the bird's corner until one shows a pose other than `idle`, taken while
    `compressing()` holds. The working bird plays its gesture for 1.5 s of every 3.5 s and stands
    as it idles in between, and a busy machine takes a shot in about as long as that cycle, so
    any fixed number of shots may all meet it between two gestures; shots go on until one meets
    a gesture, pausing a little longer each time (up to 1.5 s, then again) so that they never keep
    step with the cycle. Fails when the compression ends first, or when none comes within the
    patience."""
    deadline = time.monotonic() + end_to_end.PATIENCE
    moved = []
    while not moved or moved[-1] <= 100:
        assert time.monotonic() < deadline, "the working bird strikes other poses: %s" % moved
        time.sleep(0.25 * (len(moved) % 7))
        moved.append(changed(idle, shot("working-%d" % len(moved))))
        assert compressing(), "the image still compressed when the bird was shot: %s" % moved


def results(private):
    return glob.glob(os.path.join(private, "tmp", "Veltrin-*", "*", "result.json"))


def worker(ancestor):
    """The pid of a worker that `ancestor` started, or None."""
    parents = {pid: parent for pid, parent, _ in end_to_end.processes()}
    for pid in parents:
        try:
            with open(os.path.join("/proc", str(pid), "comm")) as comm:
                if comm.read().strip() != "VeltrinWorker":
                    continue
        except (FileNotFoundError, ProcessLookupError):
            continue
        above = parents.get(pid)
        while above and above != ancestor:
            above = parents.get(above)
        if above == ancestor:
            return pid
    return None


def hold(pid, number):
    """Sends `number` to the worker and to every process group it or its children lead,
    never to this test's own group."""
    groups = end_to_end.worker_groups(pid)
    try:
        os.kill(pid, number)
        groups.add(os.getpgid(pid))
    except ProcessLookupError:
        pass
    for group in groups - {os.getpgrp()}:
        try:
            os.killpg(group, number)
        except ProcessLookupError:
            pass


def header_bird(root, originals, private):
    veltrin = os.path.join(root, "Veltrin")
    image = os.path.join(originals, "noise.png")
    # Noise keeps the worker busy for a few seconds, long enough to find it and hold it still.
    end_to_end.png(image, 240, 180, 3, noisy=True)
    first = subprocess.Popen([veltrin], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        socket = os.path.join(private, "runtime", "veltrin.socket")
        end_to_end.wait_for("the first instance to listen", lambda: os.path.exists(socket))
        end_to_end.wait_for("the window", window_shown)
        # Without a window manager nothing else makes the window active, and the bird
        # stands still in an inactive one.
        end_to_end.xdotool("windowfocus", "--sync", end_to_end.xdotool(
            "search", "--onlyvisible", "--name", "^Veltrin$")[0])
        time.sleep(2.5)
        idle = settled()
        assert drawn(idle) > 800, "the header shows the bird, not just its background"
        subprocess.run([veltrin, image], timeout=end_to_end.PATIENCE, check=True)
        # The worker and the tools it runs are stopped while the shots are taken, so the image
        # is still compressing when the last one is taken on a fast machine, and a slow one
        # (a sanitizer build) needs no larger image to last that long.
        deadline = time.monotonic() + end_to_end.PATIENCE
        held = worker(first.pid)
        while held is None and time.monotonic() < deadline:
            time.sleep(0.01)
            held = worker(first.pid)
        assert held, "a worker compresses the image"
        hold(held, signal.SIGSTOP)
        try:
            working_pose_seen(idle, lambda: worker(first.pid) == held and not results(private))
        finally:
            hold(held, signal.SIGCONT)
        # The compression ends, with a copy or, when a busy machine kept the held worker past
        # its deadline, with the time sentence: either way the bird goes back to idling.
        end_to_end.wait_for("the compression to end", lambda: worker(first.pid) is None)
        assert drawn(shot("after")) > 800, "the bird stays in the header"
    finally:
        first.kill()
        first.wait()


if __name__ == "__main__":
    end_to_end.SCENARIOS["header-bird"] = header_bird
    sys.exit(end_to_end.main())
