#!/usr/bin/env python3
"""scripts/check-layers on a small tree of its own, one breach planted at a time.

check_layers.py <repository>: the empty tree passes; in a tree holding every case, the check
fails and names each breach under its own heading, and no file whose code a layer may hold."""

import os
import subprocess
import sys
import tempfile

# Qt's silent wait macros, spelled in two parts so that no search for them finds this file.
QTRY = "QTRY" + "_"

# (file, its text, the words the check prints for it; None: the file is allowed there)
CASES = [
    ("Sources/VeltrinWorker/image/Reader.cpp", "#include <libheif/heif.h>\n",
     "a codec, PDF or video library"),
    ("Sources/Veltrin/engine/Pages.cpp", "#include <qpdf/QPDF.hh>\n",
     "a codec, PDF or video library"),
    ("Sources/VeltrinMedia/heif/Reader.cpp", "#include <libheif/heif.h>\n", None),
    ("Sources/VeltrinWorker/job/Settings.cpp", "#include <QString>\n", "Qt outside the application"),
    ("Sources/Veltrin/window/Row.cpp", "#include <QString>\n", None),
    ("Sources/Veltrin/base/Runs.cpp", "auto* process = new QProcess(this);\n",
     "a process started outside the platform's process runner"),
    ("Sources/VeltrinPlatform/processes/WorkerProcess.cpp", "pid_t pid = fork();\n",
     "a process started outside the platform's process runner"),
    ("tools/cjpegli/main.cpp", "execv(cjpeg.c_str(), arguments);\n",
     "a process started outside the platform's process runner"),
    ("Sources/VeltrinPlatform/processes/PosixProcessRunner.cpp",
     "posix_spawn(&pid, path, actions, attributes, argv, environment);\n", None),
    ("Sources/Veltrin/mascot/Clock.cpp", "return DozClock::system();\n", None),
    ("Sources/Veltrin/engine/QueueModel.cpp",
     "using SteadyClock = std::chrono::steady_clock;\n", "a clock read outside Clock"),
    ("Sources/VeltrinCore/base/Clock.h",
     "using TimePoint = std::chrono::steady_clock::time_point;\n", None),
    ("Sources/Veltrin/engine/QueueModel.cpp", "auto now = std::chrono::steady_clock::now();\n",
     "a clock read outside Clock"),
    ("Sources/Veltrin/engine/Roots.cpp", "sweep(std::time(nullptr));\n",
     "a clock read outside Clock"),
    ("Sources/Veltrin/updates/Settings.cpp", "auto now = QDateTime::currentSecsSinceEpoch();\n",
     "a clock read outside Clock"),
    ("Sources/Veltrin/video/Pair.h", "double time() const { return time_; }\n", None),
    ("Sources/VeltrinPlatform/system/SystemClock.cpp",
     "return std::chrono::steady_clock::now();\n", None),
    ("Sources/VeltrinCore/base/Thing.cpp", "auto value = std::getenv(\"HOME\");\n",
     "an environment read"),
    ("Sources/VeltrinMedia/image/Thing.cpp", "#include \"VeltrinWorker/job/JobContext.h\"\n",
     "the media layer pointing upward"),
    ("Sources/VeltrinWorker/job/Thing.cpp", "#include \"Veltrin/engine/QueueModel.h\"\n",
     "the worker reaching into the application"),
    ("tests/Veltrin/engine/QueueTests.cpp", "    " + QTRY + "COMPARE(engine.jobs().size(), 2u);\n",
     "a " + QTRY + " wait in a test"),
    ("tests/Veltrin/window/RowTests.cpp", "    " + QTRY + "VERIFY(row.isVisible());\n",
     "a " + QTRY + " wait in a test"),
    ("tests/support/Eventually.h", "// Not Qt's QTRY macros, which end a test silently.\n", None),
]

LAYERS = ["Sources/VeltrinCore", "Sources/VeltrinPlatform", "Sources/VeltrinMedia",
          "Sources/VeltrinWorker", "Sources/Veltrin", "tools", "palette", "tests"]


def check(script, tree):
    return subprocess.run([script], env=dict(os.environ, VELTRIN_LAYERS_ROOT=tree),
                          capture_output=True, text=True, timeout=240)


def planted(tree, cases):
    for layer in LAYERS:
        os.makedirs(os.path.join(tree, layer))
    open(os.path.join(tree, "Sources/VeltrinCore/CMakeLists.txt"), "w").close()
    for path, text, _ in cases:
        os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
        with open(os.path.join(tree, path), "a") as file:
            file.write(text)


def main(repository):
    script = os.path.join(repository, "scripts", "check-layers")
    failures = []
    with tempfile.TemporaryDirectory() as tree:
        planted(tree, [])
        done = check(script, tree)
        if done.returncode != 0 or done.stderr:
            failures.append("the empty tree should pass:\n" + done.stderr)
    # Every case in one tree, so the check runs once (a case sharing its file with an earlier one
    # takes the next line): it must name each breach under its own heading and no allowed line.
    with tempfile.TemporaryDirectory() as tree:
        planted(tree, CASES)
        done = check(script, tree)
        if done.returncode != 1:
            failures.append("the planted breaches should fail the check")
        sections = done.stderr.split("check-layers: ")
        lines = {}
        for path, text, words in CASES:
            lines[path] = lines.get(path, 0) + 1
            place = "%s:%d:" % (path, lines[path])
            found = [section for section in sections if place in section]
            if words and not any(section.startswith(words) for section in found):
                failures.append("%s should be refused as %s" % (place, words))
            if not words and found:
                failures.append("%s should be allowed" % place)
    for failure in failures:
        print(failure)
    if failures:
        print(done.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
