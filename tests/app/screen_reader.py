#!/usr/bin/env python3
"""The real application on a virtual display, read and driven through its accessibility tree by
the names a screen reader hears.

feedback-mail: on a desktop where nothing handles "mailto" addresses or folders, the feedback
sheet of a build without a feedback server says the mail app carries the message; when "Open
in Mail App" cannot open one, the sheet stays with the words typed and says so; "Show in
Folder" of a saved copy that nothing can show says so in an alert.
no-smaller-webp: a screenshot whose WebP copy comes out no smaller than Veltrin's copy keeps
its "As WebP" button in the preview, which says so instead of vanishing.
row-click: a click on a row's second line makes that row the focused one, and the Down arrow
then goes to the next row without scrolling back to the top.
folder-question: a copy whose original lies in a folder the system empties says, on its Save
button, that it goes to a folder the user chooses under the original's name; the folder panel
says why inside itself, where it is heard whole and once, and is walked whole without Qt's
table warnings; the saved row names the folder the copy went to.
files-not-taken: a missing file or a folder given on the command line, or by a second launch,
is named in an alert with the sentence the run without a display prints for it; Qt's own options
among them (-style Fusion) are Qt's in either launch, never files.
open-panel: the Open panel for adding files, opened by the empty window's "Add Files…" button,
says what it adds inside itself, heard once, and is walked whole without Qt's table warnings, in an empty
folder, which it says in a notification holds nothing to add, while walks go on across changes of
folder, and in a folder of files, where every file it may add
is heard by its name, in the order people sort names, and nothing else; the two files chosen
become two rows, in the panel's order.
larger-jpeg: the JPEG copy of a HEIC photo that weighs more than the HEIC is counted as a copy
ready to save that is larger than its original, by the status line and the quit question.
show-in-folder-wait: while a desktop takes seconds to find that nothing can show a saved copy,
the window says which folder it is opening; the alert that follows names the copy's path on a
line of its own.
hidden-controls: nothing hidden is announced (the rows' remove buttons only with the pointer
over their row or the row focused), every control shown has a name of its own in its window,
and the video comparison's layout picker is one picker heard by its name with the layout shown
as its value, whose arrows choose the layout, round from the last, and step no frame.
comparison-reading: the image and the video comparison are sliders whose value (0 to 100,
stepped by 5) is the divider's share and whose description is the sentence read out; both follow
the divider as the pointer or a screen reader moves it; each line of an HDR video's facts is
heard once, as one sentence, with the HDR note, and nothing in them without a name.
window-reading: the wordmark is a heading; the status line is heard once, over a named
progress bar whose value it does not repeat; the rows behind the preview sheet are not shown
while it covers them; the feedback sheet's message box and email field have names.
pipe-quit: a pipe named like an image, typed in the Open panel, is never opened nor taken: the
panel stays and says it is no file Veltrin can compress; Ctrl+Q then ends Veltrin within 5 s.

screen_reader.py <application folder> <work folder> <scenario>: skipped (exit 77) without
python3-pyatspi or when the work folder and the home folder are both temporary."""

import collections
import os
import re
import subprocess
import sys
import tempfile
import time

from end_to_end import PATIENCE, SKIPPED, desktop_buses, png, run_outside, wait_for, xdotool
from end_to_end import press as press_keys

# The Debian interpreter that python3-pyatspi installs into.
SYSTEM_PYTHON = "/usr/bin/python3"
CONTROLS = {"push button", "toggle button", "check box", "radio button", "slider", "combo box",
            "menu item", "text", "spin button"}


def gone(error):
    """Whether an accessibility call failed because its object went away meanwhile."""
    from gi.repository import GLib
    return isinstance(error, GLib.GError)


def tree(node, depth_first=True):
    """The node and everything below it, depth first or level by level (a window is then found
    among the application's children before anything inside them is read); objects that go
    away while they are read are left out."""
    waiting = collections.deque([node])
    while waiting:
        current = waiting.pop() if depth_first else waiting.popleft()
        try:
            count = current.childCount
            role = current.getRoleName()
        except Exception as error:
            if gone(error):
                continue
            raise
        if role:
            yield current
        children = []
        for index in range(count):
            try:
                child = current.getChildAtIndex(index)
            except Exception as error:
                if gone(error):
                    continue
                raise
            if child is not None:
                children.append(child)
        # Depth first, the first child is taken next.
        waiting.extend(reversed(children) if depth_first else children)


def role(node):
    """The node's role, or none where the call failed (the node went away, or the bus gave up
    waiting for an application busy beside a loaded machine): a wait then asks again."""
    try:
        return node.getRoleName()
    except Exception as error:
        if gone(error):
            return ""
        raise


def states(node):
    import pyatspi
    try:
        return {pyatspi.stateToString(state) for state in node.getState().getStates()}
    except Exception as error:
        if gone(error):
            return set()
        raise


def announced(node):
    """Whether a screen reader reads the node: it is shown on the screen."""
    return {"showing", "visible"} <= states(node)


class Application:
    """Veltrin started with `files`, found in the accessibility registry by its process; what it
    prints is kept, and shown when it never joins the registry."""

    def __init__(self, root, files=(), environment=None):
        self.output = tempfile.TemporaryFile()
        self.process = subprocess.Popen([os.path.join(root, "Veltrin"), *files],
                                        env=environment, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self.node = None
        try:
            wait_for("Veltrin in the accessibility tree", self.registered)
        except AssertionError:
            self.end()
            self.output.seek(0)
            print("Veltrin exited with %s and printed:\n%s" % (
                self.process.returncode, self.output.read().decode(errors="replace")))
            raise

    def registered(self):
        import pyatspi
        if self.process.poll() is not None:
            raise AssertionError("Veltrin ended before it joined the accessibility tree")
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            found = desktop.getChildAtIndex(index)
            if found is not None and found.get_process_id() == self.process.pid:
                self.node = found
                return True
        return False

    def windows(self):
        return [self.node.getChildAtIndex(index) for index in range(self.node.childCount)]

    def window(self, name):
        return self.wait(lambda node: node.getRoleName() in ("frame", "dialog") and
                         node.name == name, name, depth_first=False)

    def find(self, test, within=None, depth_first=True):
        for node in tree(within or self.node, depth_first):
            try:
                if test(node):
                    return node
            except Exception as error:
                if not gone(error):
                    raise
        return None

    def wait(self, test, what, seconds=PATIENCE, within=None, depth_first=True):
        found = []

        def present():
            node = self.find(test, within, depth_first)
            if node is not None:
                found.append(node)
            return node is not None

        wait_for(what, present, seconds)
        return found[-1]

    def end(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def named(role, name):
    """A test for a shown node of `role` whose name matches the pattern `name`."""
    pattern = re.compile(name)
    return lambda node: (node.getRoleName() == role and pattern.fullmatch(node.name or "")
                         is not None and announced(node))


def press(node):
    """The node's first action, as a screen reader's user would trigger it."""
    node.queryAction().doAction(0)


def centre(node):
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def click(node, at=None):
    x, y = at or centre(node)
    xdotool("mousemove", "--sync", str(x), str(y), "click", "1")


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def desktop_without_handlers(private):
    """The application's environment on a desktop where nothing opens "mailto" addresses,
    folders or web pages: no application entries, no browser, no desktop named."""
    nothing = os.path.join(private, "nothing")
    os.makedirs(nothing, exist_ok=True)
    environment = dict(os.environ, XDG_DATA_DIRS=nothing, XDG_CONFIG_DIRS=nothing,
                       XDG_DATA_HOME=nothing, BROWSER="no-browser-here")
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                 "GNOME_DESKTOP_SESSION_ID"):
        environment.pop(name, None)
    return environment


def feedback_mail(root, originals, private):
    image = os.path.join(originals, "a.png")
    app = Application(root, [image], desktop_without_handlers(private))
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Feedback"), "the Feedback button", within=main))
        sheet = app.window("Send feedback")
        message = app.wait(lambda node: node.getRoleName() == "text" and
                           "focused" in states(node), "the message editor", within=sheet)
        words = "Saving a copy of a big scan hangs the window"
        message.queryEditableText().insertText(0, words, len(words))
        press(app.wait(named("push button", "Open in Mail App"), "the mail button",
                       within=sheet))
        notice = app.wait(named("label", ".*Your mail app couldn't be opened\\..*"),
                          "the sentence that the mail app did not open", within=sheet)
        assert "feedback@quorbit.com" in notice.name, notice.name
        assert announced(sheet), "the sheet stays"
        assert text_of(message) == words, "the words typed stay: %r" % text_of(message)
        # Without a feedback server its words say what it can do.
        assert app.find(named("push button", "Send"), sheet) is None, "no Send button"
        assert app.find(named("label", re.escape(
            "Your mail app sends it to the people who make Veltrin.")), sheet), \
            "the sheet says the mail app carries the message"
        xdotool("key", "Escape")
        wait_for("the sheet to close", lambda: not announced(sheet))

        save = app.wait(named("push button", "Save a.png as .*"), "the copy of a.png",
                        within=main)
        press(save)
        press(app.wait(named("push button", "Show the saved copy of a.png in .*"),
                       "the saved copy's button", within=main))
        alert = app.wait(lambda node: node.getRoleName() in ("alert", "dialog") and
                         node.name == "The file wasn't shown" and announced(node),
                         "the alert that the copy was not shown")
        saved = os.path.join(originals, "a-veltrin.png")
        assert app.find(named("label", "(?s).*" + re.escape(saved) + ".*"), alert), \
            "the alert says where the copy is"
    finally:
        app.end()


def slow_opener(private):
    """A folder holding an opener that finds no program for anything, as the desktop's own does
    on a busy computer without a file manager, but only once the file `answer` of the folder
    exists: the test answers when it has seen what the window shows meanwhile, however slowly
    a busy machine lets it look. Returns the folder and that file."""
    programs = os.path.join(private, "slow-opener")
    os.makedirs(programs, exist_ok=True)
    answer = os.path.join(programs, "answer")
    for name in ("xdg-open", "xdg-email"):
        script = os.path.join(programs, name)
        with open(script, "w") as out:
            # It gives up waiting too once the test's folders are gone.
            out.write('#!/bin/sh\nwhile [ ! -e "%s" ] && [ -d "%s" ]; do sleep 0.1; done\n'
                      'exit 3\n' % (answer, programs))
        os.chmod(script, 0o755)
    return programs, answer


def show_in_folder_wait(root, originals, private):
    environment = desktop_without_handlers(private)
    programs, answer = slow_opener(private)
    environment["PATH"] = programs + os.pathsep + environment["PATH"]
    app = Application(root, [os.path.join(originals, "a.png")], environment)
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Save a.png as .*"), "the copy of a.png",
                       within=main))
        press(app.wait(named("push button", "Show the saved copy of a.png in .*"),
                       "the saved copy's button", within=main))
        app.wait(named("label", re.escape("Opening the folder of a-veltrin.png\u2026")),
                 "the window saying which folder it opens", within=main)
        open(answer, "w").close()
        alert = app.wait(lambda node: node.getRoleName() in ("alert", "dialog") and
                         node.name == "The file wasn't shown" and announced(node),
                         "the alert that the copy was not shown")
        saved = os.path.join(originals, "a-veltrin.png")
        # The path on a line of its own after the sentence.
        assert app.find(named("label", "(?s).*:\n" + re.escape(saved)), alert), \
            "the alert says where the copy is"
        assert app.find(named("label", "Opening the folder of .*"), main) is None, \
            "the window stops saying it opens the folder once the desktop has answered"
    finally:
        app.end()


def screenshot_png(path, width=1200, height=760, scale=3):
    """A screenshot of a window of text: a sidebar, a title bar and lines of anti-aliased
    glyph-like marks, drawn large and scaled down. Veltrin's palette PNG of it is lighter than
    any WebP copy that looks the same."""
    import random
    from PIL import Image, ImageDraw
    noise = random.Random(7)
    big = Image.new("RGB", (width * scale, height * scale), (255, 255, 255))
    draw = ImageDraw.Draw(big)
    at = lambda *points: [point * scale for point in points]
    draw.rectangle(at(0, 0, 240, height), fill=(242, 242, 247))
    draw.rectangle(at(0, 0, width, 44), fill=(236, 236, 240))
    for index, colour in enumerate([(255, 95, 86), (255, 189, 46), (39, 201, 63)]):
        draw.ellipse(at(14 + index * 20, 16, 26 + index * 20, 28), fill=colour)
    draw.rounded_rectangle(at(20, 70, 220, 100), radius=8 * scale, fill=(0, 122, 255))
    for top in range(130, height - 20, 15):
        left = 20
        while left < 220:
            length = noise.randint(2, 7) * 5
            draw.rounded_rectangle(at(left, top, min(left + length, 220), top + 6),
                                   radius=3 * scale, fill=(120, 120, 128))
            left += length + 6
    for top in range(70, height - 20, 14):
        left = 270
        while left < width - 40:
            for _ in range(noise.randint(2, 9)):
                shape = noise.getrandbits(20)
                for bit in (bit for bit in range(20) if shape >> bit & 1):
                    x, y = left + bit % 4 * 2, top + bit // 4 * 2
                    draw.ellipse(at(x, y, x + 2, y + 2), fill=(28, 28, 30))
                left += 9
            left += 6
    big.resize((width, height), Image.LANCZOS).save(path)


def no_smaller_webp(root, originals, private):
    image = os.path.join(originals, "screenshot.png")
    screenshot_png(image)
    app = Application(root, [image])
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Preview screenshot.png"), "the copy",
                       within=main))
        sheet = app.window("Preview")
        webp = app.wait(named("push button", "As WebP"), "the WebP button", within=sheet)
        press(webp)
        said = []

        def settled():
            button = app.find(named("push button", "As WebP"), sheet)
            assert button is not None, "the As WebP button vanished without a sentence"
            # Read once: a second reading may find the sentence that followed the first.
            said[:] = [button.description]
            return said[0] not in ("Click to try", "Queued", "Making it…")

        wait_for("the WebP copy", settled)
        assert said == ["WebP copy came out no smaller than the Veltrin copy."], said
    finally:
        app.end()


def row_click(root, originals, private):
    images = []
    for index in range(16):
        images.append(os.path.join(originals, "photo-%02d.png" % index))
        png(images[-1], 48 + index, 40, index + 1)
    app = Application(root, images)
    try:
        main = app.window("Veltrin")
        rows = lambda: [node for node in tree(main) if role(node) == "table row"]
        wait_for("the copies",
                 lambda: sum(1 for row in rows() if "percent smaller" in row.name) == 16)
        view = rows()[0].parent.parent
        top, bottom = span(view)
        # Down the list, to a row whose second line shows whole in the view.
        xdotool("mousemove", "--sync", *map(str, centre(view)))
        for _ in range(4):
            xdotool("click", "5")
        wait_for("the list to scroll", lambda: span(rows()[0])[0] < top)
        target = next(row for row in rows()
                      if top <= span(row)[0] and span(row)[1] <= bottom - 80)
        following = rows()[rows().index(target) + 1]
        detail = app.find(named("label", "from .*"), target)
        assert detail is not None, "the row's second line"
        before = span(target)[0]
        click(detail)
        wait_for("the row clicked to be focused", lambda: "focused" in states(target))
        xdotool("key", "Down")
        wait_for("the next row to be focused", lambda: "focused" in states(following))
        assert "focused" not in states(rows()[0]), "not the first row"
        assert span(target)[0] == before, "the list stays where it was, not at its top"
    finally:
        app.end()


def span(node):
    """The node's top and bottom on the screen."""
    import pyatspi
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.y, extents.y + extents.height


def distinct_names(window):
    """Every control shown in `window` has a name of its own."""
    seen = {}
    for node in tree(window):
        if node.getRoleName() in CONTROLS and announced(node):
            assert node.name, "a %s without a name" % node.getRoleName()
            assert node.name not in seen, "two controls named %r" % node.name
            seen[node.name] = node
    return seen


def video(path, hdr=False):
    """Two seconds of 720p with stereo sound, heavy enough to get a share copy; when `hdr`, 10-bit
    HLG marked the way a phone marks it."""
    colour = (["-pix_fmt", "yuv420p10le", "-color_trc", "arib-std-b67", "-color_primaries",
               "bt2020", "-colorspace", "bt2020nc"] if hdr else
              ["-pix_fmt", "yuv420p", "-color_trc", "bt709", "-color_primaries", "bt709",
               "-colorspace", "bt709"])
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=1280x720:rate=30:duration=2", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2",
                    "-c:v", "libx264", "-preset", "ultrafast", "-crf", "4", *colour,
                    "-c:a", "aac", "-b:a", "256k", path], check=True)


def hidden_controls(root, originals, private):
    clip = os.path.join(originals, "clip.mp4")
    video(clip)
    images = [os.path.join(originals, name) for name in ("a.png", "b.png")]
    app = Application(root, [*images, clip])
    try:
        main = app.window("Veltrin")
        wait_for("the two images' copies", lambda: app.find(
            named("push button", "Save b.png as .*"), main) is not None)
        # The pointer away from the rows: only a focused row shows its remove button.
        xdotool("mousemove", "--sync", "0", "0")
        rows = [node for node in tree(main) if node.getRoleName() == "table row"]
        heard = [node.name for row in rows if "focused" not in states(row)
                 for node in tree(row) if node.getRoleName() == "push button" and
                 node.name.startswith("Remove ") and announced(node)]
        assert not heard, "hidden remove buttons are announced: %s" % heard
        row = app.find(lambda node: node.getRoleName() == "table row" and
                       node.name.startswith("a.png"), main)
        click(row, at=(centre(row)[0], centre(row)[1]))
        remove = app.wait(named("push button", "Remove a.png from the list"),
                          "the focused row's remove button", within=row)
        assert "enabled" in states(remove), "a remove button that shows works"
        distinct_names(main)

        press(app.wait(named("push button", "Preview clip.mp4"), "the video's share copy",
                       within=main))
        sheet = app.window("Preview")
        wait_for("the video comparison", lambda: app.find(
            named("slider", "Video comparison, original and share copy"), sheet))
        names = distinct_names(sheet)
        # The layout picker is one picker heard by its name with the layout shown as its value;
        # the arrows choose the layout, and step no frame.
        picker = app.find(named("combo box", "Comparison layout"), sheet)
        assert picker is not None, sorted(names)
        assert picker.childCount == 0, "its segments are not heard apart"
        assert text_of(picker) == "Divider", text_of(picker)
        players = app.find(named("slider", "Video comparison, original and share copy"), sheet)
        # The players are heard before they have read the clip's length ("0:00 of 0:00").
        wait_for("the players to know the clip's length",
                 lambda: re.search(r" of (?!0:00,)\d+:\d\d, ", players.description or ""))
        time_shown = players.description
        picker.queryComponent().grabFocus()
        wait_for("the picker in focus", lambda: "focused" in states(picker))
        xdotool("key", "Right")
        wait_for("side by side to be the layout", lambda: text_of(picker) == "Side by side")
        wait_for("the players side by side",
                 lambda: (players.description or "").startswith("side by side, "))
        assert time_shown.split(", ")[1:] == players.description.split(", ")[1:], \
            (time_shown, players.description)
        xdotool("key", "Right")
        wait_for("the divider again, round from the last", lambda: text_of(picker) == "Divider")
        wait_for("the players under the divider",
                 lambda: re.match(r"\d+ percent original, ", players.description or ""))
    finally:
        app.end()


def printed(app):
    """What Veltrin printed so far."""
    app.output.seek(0)
    return app.output.read().decode(errors="replace")


def labels(within):
    """The names of the labels shown in `within`."""
    return [node.name for node in tree(within)
            if node.getRoleName() == "label" and announced(node)]


def folder_question(root, originals, private):
    # Its own folder in the system's temporary folder, which Veltrin's environment names.
    emptied = tempfile.mkdtemp(dir=os.environ["TMPDIR"])
    image = os.path.join(emptied, "thumb-wine.png")
    png(image, 96, 64, 3)
    home = os.environ["HOME"]
    app = Application(root, [image])
    try:
        main = app.window("Veltrin")
        save = app.wait(named("push button", "Save thumb-wine.png as .*"), "the copy",
                        within=main)
        assert save.name == "Save thumb-wine.png as thumb-wine.png in a folder you choose", \
            save.name
        assert save.description == \
            "Saves thumb-wine.png in a folder you choose. Nothing is replaced.", save.description
        press(save)
        panel = app.wait(lambda node: node.getRoleName() == "dialog" and announced(node),
                         "the folder panel", depth_first=False)
        reason = ("The original thumb-wine.png is in a folder the system empties on its own, "
                  "such as a mail attachment or a screenshot, so a copy next to it would "
                  "disappear. Choose where to save the smaller copy. Existing files are never "
                  "replaced.")
        wait_for("the reason inside the panel", lambda: reason in labels(panel))
        assert times_heard(panel, reason) == 1, "the reason is heard once"
        walked_whole(app, panel)

        os.mkdir(os.path.join(home, "saved"))
        field = app.wait(named("text", "Folder"), "the folder's path", within=panel)
        path = os.path.join(home, "saved")
        editable = field.queryEditableText()
        editable.setTextContents(path)
        press(app.wait(named("push button", "Save Here"), "Save Here", within=panel))
        wait_for("the copy in the folder chosen",
                 lambda: os.path.exists(os.path.join(path, "thumb-wine.png")))
        app.wait(lambda node: node.getRoleName() == "table row" and
                 "Saved as thumb-wine.png in saved" in node.name, "the saved row",
                 within=main)
    finally:
        app.end()


def panel_focus(root, originals, private):
    # Return on the comparison presses Save, whose copy of an original in the system's temporary
    # folder asks for a folder; once the panel is cancelled the preview is active again with the
    # comparison in focus, so the next Escape closes it without a click.
    emptied = tempfile.mkdtemp(dir=os.environ["TMPDIR"])
    image = os.path.join(emptied, "thumb-wine.png")
    png(image, 96, 64, 3)
    app = Application(root, [image])
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Preview thumb-wine.png"), "the copy", 120,
                       within=main))
        sheet = app.window("Preview")
        divider = app.wait(named("slider", "Comparison divider"), "the comparison", 30,
                           within=sheet)
        # A press on the pictures moves the divider and gives the comparison the focus.
        click(divider)
        wait_for("the comparison in focus", lambda: "focused" in states(divider), 10)
        xdotool("key", "Return")
        panel = app.wait(lambda node: node.getRoleName() == "dialog" and announced(node) and
                         node.name != "Preview", "the folder panel", 30, depth_first=False)
        xdotool("key", "Escape")
        wait_for("the panel to close", lambda: not announced(panel), 10)
        wait_for("the preview active with the comparison in focus",
                 lambda: "active" in states(sheet) and "focused" in states(divider), 10)
        xdotool("key", "Escape")
        wait_for("the preview to close", lambda: not announced(sheet), 10)
    finally:
        app.end()


def times_heard(within, text):
    """How often a screen reader hears `text` in `within`: as the name or the description of
    anything shown there."""
    return sum((node.name == text) + (node.description == text) for node in tree(within)
               if announced(node))


def walked_whole(app, panel, times=3):
    """Walks the panel as a screen reader does, `times` over; Qt must not complain."""
    for _ in range(times):
        assert sum(1 for _ in tree(panel)) > 10
    warnings = [line for line in printed(app).splitlines() if "QAccessible" in line]
    assert not warnings, "the walk made Qt complain: %s" % warnings[:4]


def open_panel(root, originals, private):
    home = os.environ["HOME"]
    empty, photos = os.path.join(home, "empty"), os.path.join(home, "photos")
    many = os.path.join(home, "many")
    os.makedirs(empty)
    for index in range(150):
        os.makedirs(os.path.join(many, "folder %d" % index))
    os.makedirs(os.path.join(photos, "trip"))
    for index, name in enumerate(("photo 10.png", "photo 2.PNG")):
        png(os.path.join(photos, name), 64, 48, index + 1)
    for name in ("Photo 1.jpg", "clip.MOV", "doc.pdf", "notes.txt", ".hidden.png"):
        with open(os.path.join(photos, name), "wb") as out:
            out.write(b"x")
    os.mkfifo(os.path.join(photos, "pipe.png"), 0o600)
    app = Application(root)
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Add Files…"), "the Add Files button", within=main))
        panel = app.wait(lambda node: node.getRoleName() == "dialog" and announced(node),
                         "the Open panel", depth_first=False)
        # A path typed as the panel opens goes to its path field.
        xdotool("type", "--delay", "20", empty)
        xdotool("key", "Return")
        walked_whole(app, panel)
        listed = lambda folder: app.find(named("tree", "Files in " + folder), panel)
        wait_for("the empty folder", lambda: listed("empty") is not None)
        walked_whole(app, panel)
        message = "Add PNG, JPEG, WebP, AVIF, HEIC, PDF, MP4 or MOV files. Your originals " \
                  "stay untouched."
        assert message in labels(panel), labels(panel)
        assert times_heard(panel, message) == 1, "the message is heard once"
        note = app.find(lambda node: node.getRoleName() == "notification" and announced(node),
                        panel)
        assert note is not None and note.name == "This folder holds no files Veltrin can add.", \
            "the note is a notification a screen reader speaks as it shows"
        places = app.find(named("list", "Places"), panel)
        assert [node.name for node in tree(places) if node.getRoleName() == "list item"][0] == \
            "Home", "the places begin at home"

        # Walks go on while the folder changes, from a full folder to an empty one and back: the
        # listing walked is gone, never asked for entries it no longer holds.
        for folder in (many, empty, many, empty):
            xdotool("key", "ctrl+l")
            xdotool("type", "--delay", "10", folder)
            xdotool("key", "Return")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                sum(1 for _ in tree(panel))
        wait_for("the empty folder again", lambda: listed("empty") is not None)
        walked_whole(app, panel)

        xdotool("type", "--delay", "20", photos)
        xdotool("key", "Return")
        wait_for("the folder of photos", lambda: listed("photos") is not None)
        walked_whole(app, panel)
        # Each entry heard by its name, in the first of the columns of name, size and date.
        table = listed("photos").queryTable()
        items = [table.getAccessibleAt(row, 0) for row in range(table.nRows)]
        heard = [node.name for node in items]
        assert heard == ["trip", "clip.MOV", "doc.pdf", "Photo 1.jpg", "photo 2.PNG",
                         "photo 10.png"], heard

        # The later file first: the panel's order is its list's, not the order of the clicks.
        click(items[5])
        xdotool("keydown", "ctrl")
        click(items[4])
        xdotool("keyup", "ctrl")
        press(app.wait(named("push button", "Add"), "Add", within=panel))
        wait_for("the panel to close", lambda: not announced(panel))
        rows = lambda: [node.name for node in tree(main) if role(node) == "table row"]
        wait_for("two rows", lambda: len(rows()) == 2)
        assert rows()[0].startswith("photo 2.PNG") and rows()[1].startswith("photo 10.png"), \
            rows()
    finally:
        app.end()


def pipe_quit(root, originals, private):
    pipe = os.path.join(originals, "pipe.png")
    os.mkfifo(pipe, 0o600)
    app = Application(root)
    try:
        app.window("Veltrin")
        press_keys("ctrl+o")
        panel = app.window("Add Files")
        xdotool("type", "--delay", "20", pipe)
        xdotool("key", "Return")
        # The panel says the pipe is no file it can add, and stays: nothing was opened or taken.
        app.wait(named("notification", re.escape("pipe.png: not a file Veltrin can compress.")),
                 "the note on the pipe", within=panel)
        assert announced(panel), "the Open panel stays"
        xdotool("key", "Escape")
        wait_for("the Open panel to close", lambda: not announced(panel))
        press_keys("ctrl+q")
        start = time.monotonic()
        try:
            app.process.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            raise AssertionError("Veltrin still runs %d s after Ctrl+Q" % PATIENCE)
        print("quit in %.1f s" % (time.monotonic() - start))
        assert app.process.returncode == 0, app.process.returncode
    finally:
        app.end()


def alert_lines(app, title):
    alert = app.wait(lambda node: node.getRoleName() in ("alert", "dialog") and
                     node.name == title and announced(node), "the alert " + title,
                     depth_first=False)
    return alert, "\n".join(labels(alert))


def files_not_taken(root, originals, private):
    image = os.path.join(originals, "a.png")
    missing = os.path.join(originals, "holiday.jpg")
    folder = os.path.join(originals, "Pictures")
    os.mkdir(folder)
    # Qt's own options among the files are Qt's, in the first launch as in the second.
    app = Application(root, ["-style", "Fusion", missing, image, folder])
    try:
        alert, said = alert_lines(app, "Some files weren't added")
        for line in ("holiday.jpg: this file does not exist.",
                     "Pictures: not a file Veltrin can compress."):
            assert line in said, "%r not in %r" % (line, said)
        assert "Fusion" not in said, said
        press(app.wait(named("push button", "OK"), "OK", within=alert))
        wait_for("the alert to close", lambda: not announced(alert))
        second = subprocess.run([os.path.join(root, "Veltrin"), "-style", "Fusion", "--reverse",
                                 os.path.join(originals, "typo.png")], timeout=PATIENCE)
        assert second.returncode == 0, "the second launch hands over and ends"
        alert, said = alert_lines(app, "Nothing was added")
        assert "typo.png: this file does not exist." in said, said
        assert said.count("this file does not exist") == 1, said
    finally:
        app.end()


def heic_photo(path):
    """A small, soft photograph as a HEIC of low quality: its JPEG copy, which must look like
    the HEIC, weighs more."""
    source = path + ".png"
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "mandelbrot=size=1024x768:maxiter=300", "-frames:v", "1", source],
                   check=True)
    subprocess.run(["heif-enc", "-q", "30", source, "-o", path], check=True,
                   capture_output=True)
    os.remove(source)


def larger_jpeg(root, originals, private):
    photo = os.path.join(originals, "p.heic")
    heic_photo(photo)
    app = Application(root, [photo])
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Make a JPEG copy of p.heic .*"), "the JPEG offer", within=main))
        sheet = app.window("Preview")
        xdotool("key", "Escape")
        wait_for("the sheet to close", lambda: not announced(sheet))
        status = lambda: app.find(lambda node: node.name.startswith("1 copy ready to save") and
                                  announced(node), main)
        wait_for("the JPEG copy", lambda: status() is not None)
        jpeg = [node for node in tree(main) if node.getRoleName() == "table row"][0]
        assert "larger" in status().name, (status().name, jpeg.name)
        assert status().name == "1 copy ready to save · larger than its original", status().name
        # The row says so too, rather than only "from" the original's size.
        assert "larger than its original" in jpeg.name, jpeg.name
        xdotool("key", "ctrl+q")
        alert, said = alert_lines(app, "Quit Veltrin?")
        assert "You have 1 copy ready to save." in said, said
        press(app.wait(named("push button", "Keep Working"), "Keep Working", within=alert))
    finally:
        app.end()


def act(node, name):
    """The node's action called `name`, as a screen reader's user would trigger it."""
    actions = node.queryAction()
    names = [actions.getName(index) for index in range(actions.nActions)]
    assert name in names, "no action %r among %s" % (name, names)
    actions.doAction(names.index(name))


def divider_reads(node, percent, sentence):
    """Waits until the comparison `node` is valued at `percent` on a scale of 0 to 100 in steps
    of 5, and described by a sentence that matches the pattern `sentence`."""
    try:
        value = node.queryValue()
    except NotImplementedError:
        raise AssertionError("%r has no value a screen reader can read" % node.name)
    assert (value.minimumValue, value.maximumValue, value.minimumIncrement) == (0, 100, 5), \
        (value.minimumValue, value.maximumValue, value.minimumIncrement)
    read = []

    def reads():
        read[:] = [value.currentValue, node.description]
        return read[0] == percent and re.fullmatch(sentence, read[1] or "") is not None

    try:
        wait_for("the divider at %d percent" % percent, reads)
    except AssertionError:
        raise AssertionError("the divider reads %s" % read)


def comparison_reading(root, originals, private):
    import pyatspi
    clip = os.path.join(originals, "clip.mp4")
    video(clip, hdr=True)
    image = os.path.join(originals, "a.png")
    app = Application(root, [image, clip])
    try:
        main = app.window("Veltrin")
        press(app.wait(named("push button", "Preview a.png"), "the image's copy",
                       within=main))
        sheet = app.window("Preview")
        divider = app.wait(named("slider", "Comparison divider"), "the image comparison",
                           within=sheet)
        divider_reads(divider, 50, "50 percent original")
        # A press moves the divider to the pointer; the value follows it.
        box = divider.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click(divider, at=(box.x + box.width // 8, box.y + box.height // 2))
        wait_for("the divider to follow the pointer",
                 lambda: divider.queryValue().currentValue < 50)
        moved = int(divider.queryValue().currentValue)
        divider_reads(divider, moved, "%d percent original" % moved)
        # A screen reader sets the value, and steps it down by 5.
        divider.queryValue().currentValue = 70
        divider_reads(divider, 70, "70 percent original")
        act(divider, "Decrease")
        divider_reads(divider, 65, "65 percent original")
        # Inside it the zoom button is a push button of its own, pressed by its Press action.
        act(app.wait(named("push button", "Zoom to 100 percent"), "the zoom button",
                     within=divider), "Press")
        divider_reads(divider, 65, "65 percent original, 100 percent zoom")
        act(app.wait(named("push button", "Fit"), "the zoom button, zoomed", within=divider),
            "Press")
        divider_reads(divider, 65, "65 percent original")
        xdotool("key", "Escape")
        wait_for("the sheet to close", lambda: not announced(sheet))

        press(app.wait(named("push button", "Preview clip.mp4"), "the video's share copy",
                       within=main))
        sheet = app.window("Preview")
        players = app.wait(named("slider", "Video comparison, original and share copy"),
                           "the video comparison", within=sheet)
        divider_reads(players, 50, "50 percent original, .* of .*, paused")
        act(players, "Increase")
        divider_reads(players, 55, "55 percent original, .* of .*, paused")

        sentence = re.compile(r"(Size|Picture|Frame rate|Colour|Sound): original .*, "
                              r"share copy .*")
        size = app.wait(lambda node: node.name.startswith("Size: ") and announced(node),
                        "the video facts", within=sheet)
        table = size.parent
        heard = [node for node in tree(table) if announced(node) and node != table]
        names = [node.name for node in heard if node.name]
        lines = [name for name in names if sentence.fullmatch(name)]
        assert len(lines) == 5 and len(set(lines)) == 5, "each line once: %s" % names
        # The original is HDR, which this screen shows in SDR: the note says so, once, and its
        # sun is not heard as a picture without a name.
        notes = [name for name in names if name.startswith("The original is HDR")]
        assert len(notes) == 1, "the HDR note once: %s" % names
        assert set(names) - set(lines) - set(notes) <= {"Original", "Share copy"}, \
            "nothing but the lines, the column titles and the note is heard: %s" % names
        unnamed = [node.getRoleName() for node in heard if not node.name]
        assert not unnamed, "heard without a name: %s" % unnamed
    finally:
        app.end()


def window_reading(root, originals, private):
    big = os.path.join(originals, "big.png")
    png(big, 2600, 2000, 5, noisy=True)
    image = os.path.join(originals, "a.png")
    app = Application(root, [big, image])
    try:
        main = app.window("Veltrin")
        app.wait(lambda node: node.getRoleName() == "heading" and node.name == "Veltrin" and
                 announced(node), "the wordmark as a heading", within=main)

        # While the big image compresses, the status line's sentence is heard once, from the
        # status line itself, which holds the one progress bar the rows do not: a named one.
        status = re.compile(r"Compressing \d.*")
        heard = []

        def compressing():
            heard[:] = [node for node in tree(main) if announced(node) and
                        status.fullmatch(node.name or "")]
            return bool(heard)

        wait_for("the status line to say what compresses", compressing)
        assert len(heard) == 1, "the status line heard %d times: %s" % (
            len(heard), [(node.getRoleName(), node.name) for node in heard])
        line = heard[0]
        assert line.getRoleName() == "status bar", line.getRoleName()
        bars = [node for node in tree(main) if node.getRoleName() == "progress bar" and
                announced(node) and not node.name.startswith("Compressing ")]
        assert [bar.name for bar in bars] == ["Progress of all files"], \
            [(bar.name, bar.parent.name) for bar in bars]
        assert bars[0].parent == line, "the bar is the status line's"
        # How far the batch is, the bar's value; the line does not say it again.
        value = bars[0].queryValue()
        assert value.minimumValue <= value.currentValue <= value.maximumValue, \
            (value.minimumValue, value.currentValue, value.maximumValue)
        assert not line.description, "the status line repeats its bar: %r" % line.description

        # Under the preview sheet nothing of the list shows; it comes back with the list.
        press(app.wait(named("push button", "Preview a.png"), "the small image's copy",
                       within=main))
        sheet = app.window("Preview")
        shown = lambda: [node.name for node in tree(main) if announced(node) and
                         node.getRoleName() in ("table row", "push button", "status bar")]
        wait_for("the sheet's frame", lambda: announced(sheet))
        assert not shown(), "shown under the preview sheet: %s" % shown()
        xdotool("key", "Escape")
        wait_for("the rows to show again", lambda: any(
            name.startswith("a.png") for name in shown()))

        press(app.wait(named("push button", "Feedback"), "the Feedback button", within=main))
        feedback = app.window("Send feedback")
        message = app.wait(lambda node: node.getRoleName() == "text" and
                           "focused" in states(node), "the message box", within=feedback)
        assert message.name == "Message", message.name
        assert message.description == "What happened, and what did you expect instead?", \
            message.description
        email = app.find(named("text", "Email"), feedback)
        assert email is not None, "the email field by its name"
        assert email.description == "Your email, if you'd like a reply (optional)", \
            email.description
        # The kinds are a choice of one, heard as radio buttons with the first one chosen.
        kinds = [node for node in tree(feedback) if node.getRoleName() == "radio button" and
                 announced(node)]
        assert [kind.name for kind in kinds] == \
            ["Something's wrong", "An idea", "Something else"], [kind.name for kind in kinds]
        assert ["checked" in states(kind) for kind in kinds] == [True, False, False], \
            [states(kind) for kind in kinds]
        distinct_names(feedback)
    finally:
        app.end()


def has_pyatspi():
    try:
        return subprocess.run([SYSTEM_PYTHON, "-c", "import pyatspi"],
                              capture_output=True).returncode == 0
    except FileNotFoundError:
        return False


def main():
    if sys.argv[1] == "--inside":
        with desktop_buses():
            SCENARIOS[sys.argv[2]](*sys.argv[3:6])
        return 0
    root, work, scenario = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    if not has_pyatspi():
        print("skipped: no python3-pyatspi for " + SYSTEM_PYTHON)
        return SKIPPED
    return run_outside(root, work, scenario, prefix="veltrin-a11y-", launcher=(SYSTEM_PYTHON,),
                       extra_environment={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}, timeout=1140)


SCENARIOS = {"feedback-mail": feedback_mail, "no-smaller-webp": no_smaller_webp,
             "row-click": row_click, "hidden-controls": hidden_controls,
             "folder-question": folder_question, "files-not-taken": files_not_taken,
             "larger-jpeg": larger_jpeg, "show-in-folder-wait": show_in_folder_wait,
             "comparison-reading": comparison_reading, "window-reading": window_reading,
             "open-panel": open_panel, "pipe-quit": pipe_quit, "panel-focus": panel_focus}

if __name__ == "__main__":
    sys.exit(main())
