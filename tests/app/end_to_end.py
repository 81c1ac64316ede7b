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
In both, the second launch hands its files over while the running Veltrin is stopped, and
without loading a window of its own.
terminate: SIGTERM while a worker compresses, one that never ends by itself, ends Veltrin at once
without a question, with no worker and no scratch root left behind.
heavy-headers: a 726-byte MP4 whose sample table claims 85,000,000 samples and a PDF whose object
stream inflates to a gigabyte are measured by the sizing helper, never by the application, whose
peak memory stays under 300 MB.
without-display: Veltrin started with no display compresses the images of its command line,
saves each copy beside its original, says in one line per file, in the order given and beginning
with the name as given, what became of it, its sizes and saving and where the copy is, and a
second run saves a second copy, never over the first; a pipe among the files is named as no file
it can compress and a missing one as missing; a file named twice is compressed once, files of
one name in two folders are told apart, names that are not UTF-8 or hold a newline or a
backslash keep their bytes (the newline is shown escaped, the backslash doubled), and an
original replaced or deleted while its worker runs gets no copy, only the sentence saying so
and the exit status 1.
escape-while-opening: Escape typed right after the Space that opens a video's preview closes the
preview before it settles: the window's own keys work again, and Save All from them saves the copy.
keys-while-opening: under a window manager, Escape typed with no pause, or 20 ms, after the Space
that opens a video's preview or the Ctrl+O that opens the Open panel closes it, three times over.
Every scenario runs on a session bus of its own, with the accessibility bus and its registry
answering before it starts.

end_to_end.py <application folder> <work folder> [scenario]: the originals lie in the work folder,
or in the home folder when the work folder is one the system empties by itself (copies there are
saved through a folder panel instead); the test is skipped (exit 77) when both are."""

import contextlib
import glob
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIPPED = 77
# How long a wait lasts before it fails, in seconds: only a condition that never holds reaches
# it, however busy the machine (a loaded one starts programs, draws windows and compresses
# several times slower).
PATIENCE = 300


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


def wait_for(what, test, seconds=PATIENCE, period=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(period)
    raise AssertionError("timed out waiting for " + what)


def bus_answer(address, destination, path, method, *arguments, deadline):
    """What `method` of `destination` on the bus at `address` answers (dbus-send's reply), once
    it answers before `deadline`: a call that fails at once is made again. None when it never
    answers."""
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        try:
            reply = subprocess.run(
                ["dbus-send", "--bus=" + address, "--print-reply",
                 "--reply-timeout=%d" % max(1, int(left * 1000)), "--dest=" + destination, path,
                 method, *arguments], capture_output=True, text=True, timeout=left + 5)
        except subprocess.TimeoutExpired:
            return None
        if reply.returncode == 0:
            return reply.stdout
        time.sleep(0.2)


def bus_started(command, what, answers):
    """`command` started in a process group of its own, once `answers(deadline)`, a call that
    gives up at its deadline, holds: within the tests' patience. Fails, saying what did not come
    up and what the program printed, when the program ends first or the call never holds."""
    output = tempfile.TemporaryFile()
    started = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                               start_new_session=True)
    deadline = time.monotonic() + PATIENCE
    while not answers(min(deadline, time.monotonic() + 1)):
        if started.poll() is not None or time.monotonic() >= deadline:
            end_group(started)
            output.seek(0)
            raise AssertionError("%s did not answer within %d s (%s ended with %s, printing: %s)"
                                 % (what, PATIENCE, command[0], started.returncode,
                                    output.read().decode(errors="replace").strip()))
    return started


def end_group(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@contextlib.contextmanager
def desktop_buses():
    """A session bus of the test's own in its runtime folder, with the accessibility bus and its
    registry, each answering before any scenario starts, as a desktop session has them before
    any program: started only when first asked for, they came up while Veltrin's or a screen
    reader's calls waited on them, which on a busy machine outlasted D-Bus's own time for an
    answer ("Couldn't connect to accessibility bus"). For this process and what it starts, while
    it lasts."""
    session = "unix:path=" + os.path.join(os.environ["XDG_RUNTIME_DIR"], "session-bus")
    started = []
    try:
        started.append(bus_started(
            ["dbus-daemon", "--session", "--nofork", "--address=" + session], "the session bus",
            lambda deadline: bus_answer(session, "org.freedesktop.DBus", "/",
                                        "org.freedesktop.DBus.GetId", deadline=deadline)))
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = session
        # Asked for before the launcher owns its name, the session bus would start another.
        owned = lambda deadline: "true" in (bus_answer(
            session, "org.freedesktop.DBus", "/", "org.freedesktop.DBus.NameHasOwner",
            "string:org.a11y.Bus", deadline=deadline) or "")
        started.append(bus_started(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                   "the accessibility bus launcher", owned))
        deadline = time.monotonic() + PATIENCE
        reply = bus_answer(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress",
                           deadline=deadline)
        assert reply, "the accessibility bus's address was not given within %d s" % PATIENCE
        accessibility = re.search(r'string "([^"]+)"', reply).group(1)
        for destination, path, method, what in (
                ("org.freedesktop.DBus", "/", "org.freedesktop.DBus.GetId",
                 "the accessibility bus"),
                ("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                 "org.a11y.atspi.Registry.GetRegisteredEvents", "the accessibility registry")):
            assert bus_answer(accessibility, destination, path, method, deadline=deadline), \
                "%s did not answer within %d s" % (what, PATIENCE)
        yield
    finally:
        for process in reversed(started):
            end_group(process)
        os.environ.pop("DBUS_SESSION_BUS_ADDRESS", None)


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
    pixels = subprocess.run(grab, check=True, capture_output=True, timeout=PATIENCE).stdout
    return len({pixels[i:i + 3] for i in range(0, len(pixels), 3)})


def preview(first_row):
    """Space on the first row opens its preview sheet over the window; its Done button closes
    it."""
    main = window()
    xdotool("mousemove", "--sync", str(main["X"] + first_row[0]), str(main["Y"] + first_row[1]),
            "click", "1")
    press("space")
    wait_for("the preview sheet", lambda: shown("^Preview$"))
    # The original, the copy, the divider and the tags, not just an empty sheet.
    wait_for("the pictures", lambda: colours("^Preview$") > 100)
    sheet = window("^Preview$")
    # Done: the first button of the bottom row, inside the sheet's 20-point margins.
    xdotool("mousemove", "--sync", str(sheet["X"] + 40), str(sheet["Y"] + sheet["HEIGHT"] - 34),
            "click", "1")
    wait_for("the sheet to close", lambda: not shown("^Preview$"))


def stat_fields(pid):
    """The fields of process `pid`'s stat after its name, its state first; nothing once it is
    gone."""
    try:
        with open("/proc/%s/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None


def processes():
    """(pid, parent, process group) of every live process."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        fields = stat_fields(entry)
        if fields and fields[0] != "Z":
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


def worker_running(parent):
    """Whether a child of `parent` runs the worker program."""
    for pid, ancestor, _ in processes():
        try:
            with open(os.path.join("/proc", str(pid), "cmdline"), "rb") as command:
                program = command.read().split(b"\0")[0]
        except (FileNotFoundError, ProcessLookupError):
            continue
        if ancestor == parent and program.endswith(b"/VeltrinWorker"):
            return True
    return False


def own_root(root, private, scripts):
    """An application folder of its own in `private`: the Veltrin built in `root`, its resources
    and helpers, apart from the helpers `scripts` names, each a shell script of the body given.
    The program is copied, not linked, since it finds its helpers beside its own file."""
    own = os.path.join(private, "root")
    helpers = os.path.join(own, "Helpers")
    os.makedirs(helpers)
    shutil.copy(os.path.join(root, "Veltrin"), own)
    os.symlink(os.path.join(root, "Resources"), os.path.join(own, "Resources"))
    for name in os.listdir(os.path.join(root, "Helpers")):
        if name not in scripts:
            os.symlink(os.path.join(root, "Helpers", name), os.path.join(helpers, name))
    for name, body in scripts.items():
        with open(os.path.join(helpers, name), "w") as script:
            script.write("#!/bin/sh\n" + body)
        os.chmod(os.path.join(helpers, name), 0o755)
    return own


def noted_process(note):
    """The fields of the process whose id a script wrote in `note`, while it runs; otherwise
    nothing."""
    try:
        with open(note) as text:
            fields = stat_fields(int(text.read()))
    except (FileNotFoundError, ValueError):
        return None
    return fields if fields and fields[0] != "Z" else None


def terminate(root, originals, private):
    scratch = os.path.join(private, "tmp")
    note = os.path.join(private, "worker.pid")
    # A worker that never ends by itself while its note lasts, waiting on a child as a worker
    # waits on its encoder, for a video, whose run the application allows three hours: only a
    # stop ends it within the test's patience, so an application that waited for its compression
    # would never end here. The note goes with the test's folders, and the worker with it.
    held = 'echo $$ >"%s"\nwhile [ -e "%s" ]; do /bin/sleep 1; done\n' % (note, note)
    own = own_root(root, private, {"VeltrinWorker": held})
    video = os.path.join(originals, "clip.mp4")
    claimed_samples_mp4(video, samples=30)
    first = subprocess.Popen([os.path.join(own, "Veltrin"), video], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        wait_for("a worker to compress the video", lambda: noted_process(note))
        group = int(noted_process(note)[2])
        assert group != os.getpgrp(), "the worker leads a process group of its own"
        first.terminate()
        signalled = time.monotonic()
        try:
            status = first.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            raise AssertionError("Veltrin still runs %d s after SIGTERM, its worker still held"
                                 % PATIENCE)
        print("ended %.1f s after SIGTERM" % (time.monotonic() - signalled))
        assert status == 128 + signal.SIGTERM, "ends the orderly way"
        left = [pid for pid, _, each in processes() if each == group]
        assert not left, "no worker is left: %s" % left
        assert not glob.glob(os.path.join(scratch, "Veltrin-*")), "no scratch root is left"
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def hand_over(veltrin, files, first):
    """A second launch handing `files` to the running Veltrin `first`, which is stopped meanwhile
    and left to read them afterwards, with no window system for the launch's own Qt: a launch that
    waited for the running Veltrin to read or answer would never end, and one that loaded its
    window before handing over would fail, however fast or busy the machine."""
    environment = dict(os.environ, QT_QPA_PLATFORM="none-before-the-handover")
    os.kill(first.pid, signal.SIGSTOP)
    try:
        started = time.monotonic()
        second = subprocess.run([veltrin, *files], env=environment, timeout=PATIENCE)
        print("handed over in %.2f s" % (time.monotonic() - started))
    except subprocess.TimeoutExpired:
        raise AssertionError("the second launch still runs %d s later" % PATIENCE)
    finally:
        os.kill(first.pid, signal.SIGCONT)
    assert second.returncode == 0, "the second launch hands over and ends"


def save_and_quit(root, originals, private):
    veltrin = os.path.join(root, "Veltrin")
    scratch = os.path.join(private, "tmp")
    first = subprocess.Popen([veltrin], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        socket = os.path.join(private, "runtime", "veltrin.socket")
        wait_for("the first instance to listen", lambda: os.path.exists(socket))
        images = [os.path.join(originals, name) for name in ("a.png", "b.png")]
        hand_over(veltrin, images, first)
        results = lambda: glob.glob(os.path.join(scratch, "Veltrin-*", "*", "result.json"))
        wait_for("both copies to be ready", lambda: len(results()) == 2)
        preview(first_row=(300, 191))  # the first row's name, below the header and status
        type_keys("ctrl+alt+s")
        saved = [os.path.join(originals, name) for name in ("a-veltrin.png", "b-veltrin.png")]
        wait_for("the copies beside their originals",
                 lambda: all(os.path.exists(each) for each in saved))
        for original, copy in zip(images, saved):
            assert os.path.getsize(copy) < os.path.getsize(original), copy
        press("ctrl+q")
        assert first.wait(timeout=PATIENCE) == 0, "quits without a question"
        assert not glob.glob(os.path.join(scratch, "Veltrin-*")), "no scratch root is left"
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def window_manager():
    """Openbox on the display, once it manages windows: it hands the keyboard to a new window
    only after that window shows, as a desktop does. Without one the test is skipped."""
    if shutil.which("openbox") is None or shutil.which("xprop") is None:
        print("skipped: no openbox and xprop to run a window manager")
        sys.exit(SKIPPED)
    manager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    managing = lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout
    wait_for("the window manager", managing)
    return manager


def clip_ready(root, originals, private):
    """Veltrin started with a three-second video, once its share copy is ready, with the row
    clicked so that it has the keyboard focus; and the window manager it runs under."""
    manager = window_manager()
    clip = os.path.join(originals, "clip.mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-t", "3", "-c:v", "libx264",
                    "-crf", "8", "-pix_fmt", "yuv420p", "-c:a", "aac", clip],
                   check=True, timeout=PATIENCE)
    scratch = os.path.join(private, "tmp")
    first = subprocess.Popen([os.path.join(root, "Veltrin"), clip], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    results = lambda: glob.glob(os.path.join(scratch, "Veltrin-*", "*", "result.json"))
    try:
        wait_for("the share copy to be ready", lambda: len(results()) == 1)
        main = window()
        xdotool("mousemove", "--sync", str(main["X"] + 300), str(main["Y"] + 191), "click", "1")
    except BaseException:
        stop(first, manager)
        raise
    return first, manager


def stop(*programs):
    for program in programs:
        if program.poll() is None:
            program.kill()
            program.wait()


def escape_while_opening(root, originals, private):
    first, manager = clip_ready(root, originals, private)
    try:
        main = window()
        # Both keys reach the display before the preview can take the keyboard.
        xdotool("windowfocus", "--sync", str(main["WINDOW"]))
        xdotool("key", "space", "Escape")
        copies = lambda: [name for name in os.listdir(originals) if name != "clip.mp4"]

        def saved_from_the_window():
            # Sent again until the window answers, once the keys before it are dealt with.
            type_keys("ctrl+alt+s")
            return bool(copies())

        wait_for("Save All from the window", saved_from_the_window, period=1)
        # The sheet that Space made before Save All answered is gone, not merely hidden.
        sheets = lambda: subprocess.run(["xdotool", "search", "--name", "^Preview$"],
                                        capture_output=True, text=True).stdout.split()
        wait_for("the preview to close", lambda: not sheets())
    finally:
        stop(first, manager)


def keys_while_opening(root, originals, private):
    """Each opening key followed at once by Escape, with no pause and 20 ms apart, a few times
    over. The window's next key shows that the sheet or panel is gone: the other one opens, which
    only the window can open, whereas a sheet or panel left open would take that key itself."""
    first, manager = clip_ready(root, originals, private)
    sheets = (("space", "^Preview$", "ctrl+o", "^Add Files$"),
              ("ctrl+o", "^Add Files$", "space", "^Preview$"))
    try:
        for delay in ("0", "20"):
            for turn in range(3):
                for opening, opened, other, other_title in sheets:
                    print("%s, then Escape %s ms later (turn %d)" % (opening, delay, turn + 1))
                    xdotool("windowfocus", "--sync", str(window()["WINDOW"]))
                    xdotool("key", "--delay", delay, opening, "Escape")

                    def answered():
                        # Sent again until the window answers, once the keys before it are
                        # dealt with.
                        type_keys(other)
                        return shown(other_title)

                    what = "%s from the window, where %s then Escape left %s open" % (
                        other, opening, opened)
                    wait_for(what, answered, period=1)
                    press("Escape", other_title)
                    wait_for("%s to close" % other_title, lambda: not shown(other_title))
                    assert not shown(opened), "%s is still open" % opened
    finally:
        stop(first, manager)


def save_during_handover(root, originals, private):
    veltrin = os.path.join(root, "Veltrin")
    scratch = os.path.join(private, "tmp")
    incoming = os.path.join(scratch, "incoming")
    os.mkdir(incoming)
    images = [os.path.join(incoming, name) for name in ("a.png", "b.png", "c.png", "d.png")]
    for seed, image in enumerate(images):
        png(image, 64 + 8 * seed, 64, seed + 1)
    # The folder panel of copies from a temporary folder opens in the user's own folder: home.
    chosen = os.path.join(private, "home")
    first = subprocess.Popen([veltrin, *images[:2]], cwd=chosen, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        results = lambda: glob.glob(os.path.join(scratch, "Veltrin-*", "*", "result.json"))
        wait_for("both copies to be ready", lambda: len(results()) == 2)
        press("ctrl+alt+s")
        panel = "Choose a Folder"
        wait_for("the folder panel", lambda: shown(panel))
        hand_over(veltrin, images[2:], first)
        wait_for("the handed-over copies to be made behind the panel",
                 lambda: len(results()) == 4)
        press("Return", panel)
        saved = [os.path.join(chosen, os.path.basename(image)) for image in images]
        wait_for("the first two copies", lambda: all(map(os.path.exists, saved[:2])))
        assert first.poll() is None, "still running after saving"
        press("ctrl+alt+s")
        wait_for("the folder panel again", lambda: shown(panel))
        press("Return", panel)
        wait_for("every copy", lambda: all(map(os.path.exists, saved)))
        for original, copy in zip(images, saved):
            assert os.path.getsize(copy) < os.path.getsize(original), copy
        press("ctrl+q")
        assert first.wait(timeout=PATIENCE) == 0, "quits without a question"
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def box(kind, payload, version=None):
    if version is not None:
        payload = struct.pack(">I", version) + payload
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def claimed_samples_mp4(path, samples=85_000_000):
    """A tiny MP4 whose one video track claims `samples` samples of one byte each: a reader that
    indexes every sample it claims allocates gigabytes for it."""
    matrix = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    mvhd = box(b"mvhd", struct.pack(">IIII", 0, 0, 1000, samples) + struct.pack(">IH", 0x10000, 0x100)
               + bytes(10) + matrix + bytes(24) + struct.pack(">I", 2), 0)
    tkhd = box(b"tkhd", struct.pack(">IIIII", 0, 0, 1, 0, samples) + bytes(8) +
               struct.pack(">hhhH", 0, 0, 0, 0) + matrix + struct.pack(">II", 64 << 16, 64 << 16),
               3)
    mdhd = box(b"mdhd", struct.pack(">IIIIHH", 0, 0, 30, samples, 0x55C4, 0), 0)
    hdlr = box(b"hdlr", struct.pack(">I4s", 0, b"vide") + bytes(12) + b"\0", 0)
    vmhd = box(b"vmhd", bytes(8), 1)
    dinf = box(b"dinf", box(b"dref", struct.pack(">I", 1) + box(b"url ", b"", 1), 0))
    avc1 = box(b"avc1", bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HH", 64, 64)
               + struct.pack(">II", 0x480000, 0x480000) + bytes(4) + struct.pack(">H", 1) +
               bytes(32) + struct.pack(">Hh", 0x18, -1))
    stbl = box(b"stbl", box(b"stsd", struct.pack(">I", 1) + avc1, 0) +
               box(b"stts", struct.pack(">III", 1, samples, 1), 0) +
               box(b"stsc", struct.pack(">IIII", 1, 1, samples, 1), 0) +
               box(b"stsz", struct.pack(">II", 1, samples), 0) +
               box(b"stco", struct.pack(">II", 1, 0), 0))
    trak = box(b"trak", tkhd + box(b"mdia", mdhd + hdlr + box(b"minf", vmhd + dinf + stbl)))
    ftyp = box(b"ftyp", b"isom" + struct.pack(">I", 0x200) + b"isomiso2avc1mp41")
    with open(path, "wb") as out:
        out.write(ftyp + box(b"moov", mvhd + trak) + box(b"mdat", bytes(16)))


def inflating_pdf(path, gigabytes=1):
    """A small PDF whose catalog lies in an object stream that inflates (Flate twice) to
    `gigabytes` of spaces: a reader that resolves the catalog holds all of it at once."""
    catalog = b"<< /Type /Catalog /Pages 3 0 R >>"
    pages = b"<< /Type /Pages /Kids [] /Count 0 >>"
    header = b"2 0 3 %d " % (len(catalog) + 1)
    prefix, spaces = header + catalog + b" " + pages + b" ", b" " * (1 << 20)
    # Raw deflate with full flushes, so one compressed megabyte of spaces stands for every
    # other; the zlib frame's checksum still covers all of it.
    raw = zlib.compressobj(9, zlib.DEFLATED, -15)
    start = raw.compress(prefix) + raw.flush(zlib.Z_FULL_FLUSH)
    megabyte = raw.compress(spaces) + raw.flush(zlib.Z_FULL_FLUSH)
    checksum = zlib.adler32(prefix)
    for _ in range(gigabytes << 10):
        checksum = zlib.adler32(spaces, checksum)
    once = (b"\x78\xda" + start + megabyte * (gigabytes << 10) + raw.flush() +
            struct.pack(">I", checksum))
    twice = zlib.compress(once, 9)
    out = bytearray(b"%PDF-1.5\n")
    first = len(out)
    out += (b"1 0 obj\n<< /Type /ObjStm /N 2 /First %d /Filter [/FlateDecode /FlateDecode] "
            b"/Length %d >>\nstream\n" % (len(header), len(twice)))
    out += twice + b"\nendstream\nendobj\n"
    xref = len(out)
    rows = [(0, 0, 0xFFFF), (1, first, 0), (2, 1, 0), (2, 1, 1), (1, xref, 0)]
    table = b"".join(struct.pack(">BIH", *row) for row in rows)
    out += (b"4 0 obj\n<< /Type /XRef /Size 5 /W [1 4 2] /Root 2 0 R /Length %d >>\nstream\n"
            % len(table))
    out += table + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref
    with open(path, "wb") as written:
        written.write(out)


def peak_megabytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def watched_sizing_root(root, private):
    """An application folder of its own whose sizing helper notes in `measured.log`, before it
    reads anything, its process id, its start time and the file it is handed. It then becomes
    the real helper (exec), which keeps both, so the application's deadline and kill reach the
    helper itself, the note stays whether the helper answers, fails, or is stopped by its limits
    or its deadline, and the note names the process from its first line to its end."""
    log = os.path.join(private, "measured.log")
    # The start time is the 22nd field of the process's stat, the 20th after its name.
    wrapper = ('read -r stat </proc/$$/stat\nfields=${stat##*) }\nstarted() { echo "${20}"; }\n'
               'echo "$$ $(started $fields) $1" >>"%s"\nexec "%s" "$@"\n'
               % (log, os.path.join(root, "Helpers", "VeltrinSizing")))
    return own_root(root, private, {"VeltrinSizing": wrapper}), log


def handed_over(log):
    """The files the watched sizing helpers were handed, each with its helper's process id and
    start time."""
    try:
        with open(log) as lines:
            noted = [line.rstrip("\n").split(" ", 2) for line in lines]
            return {file: (pid, started) for pid, started, file in noted}
    except FileNotFoundError:
        return {}


def running(pid, started):
    """Whether the process of this id and start time still runs, whatever program it runs now
    (a process id used again has another start time)."""
    fields = stat_fields(pid)
    return bool(fields) and fields[0] != "Z" and fields[19] == started


def heavy_headers(root, originals, private):
    video, pdf = os.path.join(originals, "claims.mp4"), os.path.join(originals, "inflates.pdf")
    claimed_samples_mp4(video)
    inflating_pdf(pdf)
    print("fixtures: %d and %d bytes" % (os.path.getsize(video), os.path.getsize(pdf)))
    own, log = watched_sizing_root(root, private)

    def measured():
        """Both files were handed to sizing helpers and neither helper runs any more, however
        it ended: with an answer, refused, or stopped by its limits or the application's
        deadline, which a loaded machine reaches first. The application's memory is checked
        all the while."""
        peak = peak_megabytes(first.pid)
        assert peak < 300, "the application reached %d MB" % peak
        assert first.poll() is None, "the application ended while its helpers measured"
        files = handed_over(log)
        return (video in files and pdf in files and
                not any(running(*process) for process in files.values()))

    first = subprocess.Popen([os.path.join(own, "Veltrin"), video, pdf],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the sizing helpers to measure both files", measured, period=0.05)
        print("application peak: %d MB" % peak_megabytes(first.pid))
        assert first.poll() is None, "the application outlives the hostile headers"
        first.terminate()
        first.wait(timeout=PATIENCE)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


def without_display(root, originals, private):
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    veltrin = os.path.join(root, "Veltrin")
    images = [os.path.join(originals, name) for name in ("a.png", "b.png")]
    before = [open(image, "rb").read() for image in images]
    pipe = os.path.join(originals, "pipe.png")
    os.mkfifo(pipe, 0o600)
    # Names whose bytes are not UTF-8, or hold a newline or a backslash, are names like any other.
    odd = [os.path.join(os.fsencode(originals), name) for name in (b"bad\xff\xfe.png",
                                                                    b"two\nlines.png",
                                                                    b"back\\nslash.png")]
    for name in odd:
        shutil.copy(images[1], name)
    # A file of the same name in another folder.
    os.mkdir(os.path.join(originals, "sub"))
    shutil.copy(images[1], os.path.join(originals, "sub", "a.png"))

    def run(*files):
        done = subprocess.run([veltrin, *files], env=environment, cwd=originals,
                              capture_output=True, timeout=PATIENCE)
        print(done.stdout.decode(errors="replace"), end="")
        return done.returncode, done.stdout.split(b"\n")[:-1]

    def shown(name):
        """A name as its line shows it: a backslash doubled, a newline and each byte that is
        not UTF-8 escaped."""
        name = name.replace(b"\\", b"\\\\").replace(b"\n", b"\\n")
        return name.decode(errors="backslashreplace").encode()

    def unshown(text):
        def byte(escape):
            if escape.group(1) == b"n":
                return b"\n"
            if escape.group(1) == b"\\":
                return b"\\"
            return bytes([int(escape.group(1)[1:], 16)])
        return re.sub(rb"\\(\\|n|x[0-9a-f]{2})", byte, text)

    def saved(line, given):
        """The copy the line of the file given as `given` names, and its bytes."""
        given = os.fsencode(given)
        image = os.path.join(os.fsencode(originals), given)
        found = re.fullmatch(re.escape(shown(given)) + rb": a copy of [\d.]+ KB instead of "
                             rb"[\d.]+ KB \(\xe2\x88\x92\d+%\), saved as (.+)\.", line)
        assert found, line
        copy = unshown(found.group(1))
        assert os.path.dirname(copy) == os.path.dirname(image), copy
        assert 0 < os.path.getsize(copy) < os.path.getsize(image), copy
        return copy, open(copy, "rb").read()

    # Each line begins with the name as given, in the order given, refusals among the others.
    status, lines = run("a.png", "pipe.png", "sub/a.png", "./a.png", images[1], "missing.png",
                        *odd)
    assert status == 1, "a file got no copy"
    assert len(lines) == 9, lines
    assert lines[1] == b"pipe.png: not a file Veltrin can compress.", lines
    assert lines[3] == b"./a.png: the same file as a.png.", lines
    assert lines[5] == b"missing.png: this file does not exist.", lines
    first = [saved(lines[at], given) for at, given in ((0, "a.png"), (2, "sub/a.png"),
                                                       (4, images[1]), (6, odd[0]), (7, odd[1]),
                                                       (8, odd[2]))]
    status, lines = run(images[0])
    assert status == 0 and len(lines) == 1, lines
    second = saved(lines[0], os.fsencode(images[0]))
    assert second[0] != first[0][0], "the second copy has a name of its own"
    assert open(first[0][0], "rb").read() == first[0][1], "the first copy is untouched"
    assert [open(image, "rb").read() for image in images] == before, "originals untouched"

    # An original replaced or deleted while its worker runs gets no copy: the replaced one is
    # another original, and the copy of the deleted one waits for it, which a run without a
    # window cannot do.
    noise = os.path.join(originals, "noise.png")
    for change in ("replaced", "deleted"):
        png(noise, 1200, 900, 4, noisy=True)
        running = subprocess.Popen([veltrin, noise], env=environment, stdout=subprocess.PIPE)
        try:
            wait_for("a worker to compress the image", lambda: worker_running(running.pid))
            if change == "deleted":
                # Once the worker has its working copy, the copy it makes is of the original.
                wait_for("the worker's working copy", lambda: glob.glob(os.path.join(
                    private, "tmp", "Veltrin-*", "*", "source-copy.png")))
            if change == "replaced":
                os.replace(images[1], noise)
            else:
                os.remove(noise)
            out, _ = running.communicate(timeout=PATIENCE)
        finally:
            if running.poll() is None:
                running.kill()
                running.wait()
        print(out.decode(), end="")
        assert running.returncode == 1, change
        if change == "replaced":
            assert out == (os.fsencode(noise) + b": Failed \xc2\xb7 The source changed while it "
                           b"was being copied. Add it again.\n"), out
        else:
            assert out.startswith(os.fsencode(noise) + b": a copy of "), out
            assert out.endswith(b" was made but not saved: the original is no longer in " +
                                os.fsencode(originals) + b".\n"), out
        assert not glob.glob(os.path.join(originals, "noise-veltrin*")), change
        if change == "replaced":
            shutil.copy(noise, images[1])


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


def run_outside(root, work, scenario, prefix="veltrin-e2e-", launcher=(sys.executable,),
                extra_environment=None, timeout=840):
    """Runs `scenario` of the calling script inside a virtual display, through `launcher`, with
    its own runtime, scratch, home and settings folders and two small PNGs in a folder that
    outlasts the run; the folders go afterwards. Returns the scenario's exit status."""
    parent = lasting_folder(work, os.path.expanduser("~"))
    if parent is None:
        print("skipped: the work folder and the home folder are temporary folders")
        return SKIPPED
    private = tempfile.mkdtemp(prefix=prefix)
    originals = tempfile.mkdtemp(prefix=prefix, dir=parent)
    try:
        for name in ("runtime", "tmp", "home"):
            os.mkdir(os.path.join(private, name), 0o700)
        png(os.path.join(originals, "a.png"), 96, 64, 1)
        png(os.path.join(originals, "b.png"), 80, 80, 2)
        environment = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(private, "runtime"),
                           TMPDIR=os.path.join(private, "tmp"),
                           HOME=os.path.join(private, "home"),
                           XDG_CONFIG_HOME=os.path.join(private, "home", ".config"),
                           **(extra_environment or {}))
        environment.pop("QT_QPA_PLATFORM", None)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", *launcher,
                   os.path.abspath(sys.argv[0]), "--inside", scenario, root, originals, private]
        return subprocess.run(command, env=environment, timeout=timeout).returncode
    finally:
        shutil.rmtree(private, ignore_errors=True)
        shutil.rmtree(originals, ignore_errors=True)


def main():
    if sys.argv[1] == "--inside":
        with desktop_buses():
            SCENARIOS[sys.argv[2]](*sys.argv[3:6])
        return 0
    root, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    scenario = sys.argv[3] if len(sys.argv) > 3 else "save-and-quit"
    return run_outside(root, work, scenario)


SCENARIOS = {"save-and-quit": save_and_quit, "terminate": terminate,
             "save-during-handover": save_during_handover, "heavy-headers": heavy_headers,
             "without-display": without_display, "escape-while-opening": escape_while_opening,
             "keys-while-opening": keys_while_opening}

if __name__ == "__main__":
    sys.exit(main())
