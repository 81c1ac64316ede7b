#!/usr/bin/env python3
"""scripts/install-user in a temporary home folder, with a small stand-in application folder.

install_user.py <repository>: lays out versions, switches `current`, writes the launcher and the
desktop entry, runs again without changing anything, and refuses what it must refuse."""

import os
import subprocess
import sys
import tempfile


def application(folder, word):
    """An application folder whose program says `word`."""
    for name in ("Helpers", "Resources"):
        os.makedirs(os.path.join(folder, name))
    with open(os.path.join(folder, "Veltrin"), "w") as program:
        program.write("#!/bin/sh\necho %s\n" % word)
    os.chmod(os.path.join(folder, "Veltrin"), 0o755)
    with open(os.path.join(folder, "Resources", "Doz.png"), "wb") as icon:
        icon.write(b"\x89PNG")
    return folder


class Install:
    def __init__(self, repository, home):
        self.script = os.path.join(repository, "scripts", "install-user")
        self.home = home
        self.base = os.path.join(home, ".local", "opt", "veltrin")
        self.launcher = os.path.join(home, ".local", "bin", "veltrin")

    def run(self, *arguments):
        environment = dict(os.environ, HOME=self.home)
        environment.pop("XDG_DATA_HOME", None)
        return subprocess.run([self.script, *arguments], env=environment, capture_output=True,
                              text=True, timeout=60)

    def installed(self, *arguments):
        done = self.run(*arguments)
        assert done.returncode == 0, done.stderr
        return done

    def says(self):
        return subprocess.run([self.launcher], capture_output=True, text=True).stdout.strip()

    def names(self):
        return sorted(os.listdir(self.base))


def installs_and_switches(repository, work):
    install = Install(repository, os.path.join(work, "home"))
    first = application(os.path.join(work, "first"), "first")
    install.installed(first, "1.0")
    assert os.readlink(os.path.join(install.base, "current")) == "1.0", "a relative link"
    assert install.says() == "first"
    assert os.stat(os.path.join(install.base, "1.0", "Veltrin")).st_mode & 0o777 == 0o755
    desktop = os.path.join(install.home, ".local", "share", "applications", "veltrin.desktop")
    lines = open(desktop).read().splitlines()
    assert "Exec=%s/current/Veltrin %%F" % install.base in lines, lines
    assert "Icon=%s/current/Resources/Doz.png" % install.base in lines, lines
    assert "Name=Veltrin" in lines
    checked = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    assert checked.returncode == 0 and not checked.stdout.strip(), checked.stdout

    # The same version again, built anew: the installed folder stays as it is.
    install.installed(application(os.path.join(work, "rebuilt"), "rebuilt"), "1.0")
    assert install.says() == "first"
    assert install.names() == ["1.0", "current"], install.names()

    install.installed(application(os.path.join(work, "second"), "second"), "2.0")
    assert install.says() == "second"
    assert install.names() == ["1.0", "2.0", "current"], install.names()
    install.installed(first, "1.0")
    assert os.readlink(os.path.join(install.base, "current")) == "1.0", "made current again"


def refuses(repository, work):
    install = Install(repository, os.path.join(work, "home"))
    good = application(os.path.join(work, "good"), "good")
    no_program = os.path.join(work, "no-program")
    os.makedirs(os.path.join(no_program, "Helpers"))
    os.makedirs(os.path.join(no_program, "Resources"))
    for arguments in ([good, "../escape"], [good, "current"], [good, ".."], [no_program, "1.0"],
                      [good]):
        refused = install.run(*arguments)
        assert refused.returncode != 0, arguments
        assert "install-user: " in refused.stderr, refused.stderr
        assert not os.path.exists(os.path.join(install.base, "current")), arguments
    assert not os.path.exists(os.path.join(work, "escape"))
    assert not os.path.exists(install.base), "nothing is made before the checks pass"

    # A launcher of someone else's stays; the install still happens.
    os.makedirs(os.path.dirname(install.launcher))
    with open(install.launcher, "w") as foreign:
        foreign.write("#!/bin/sh\necho foreign\n")
    os.chmod(install.launcher, 0o755)
    done = install.installed(good, "1.0")
    assert "left as it is" in done.stderr
    assert install.says() == "foreign"
    assert os.readlink(os.path.join(install.base, "current")) == "1.0"


def main():
    repository = os.path.abspath(sys.argv[1])
    for case in (installs_and_switches, refuses):
        with tempfile.TemporaryDirectory(prefix="veltrin-install-") as work:
            case(repository, work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
