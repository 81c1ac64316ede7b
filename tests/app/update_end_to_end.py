#!/usr/bin/env python3
"""A one-click update of an installed Veltrin, end to end, on a virtual display.

scripts/install-user installs the application folder as built, with the test program
VeltrinWithTestFeed as its `Veltrin`, as version 1.0 in a temporary home folder. update-archive
packs that install as version 2.0 of a higher build, signed with the key the test program
trusts, and a loopback HTTPS server serves the feed and the archive at the address the test
program has compiled in (https://127.0.0.1/appcast.xml). Veltrin, started through its launcher,
offers "Update to 2.0", with no release notes over it on this first launch; a click on the pill
downloads, verifies and installs the release; then `current` points at 2.0 and the same process
runs again from 2.0's folder and quits cleanly. The server listens on port 443 in a network
namespace of the test's own, so it reaches nothing else on the machine and nothing else is in
its way.

update_end_to_end.py <repository> <application folder> <test program> <update-archive>
<certificate folder> <build>; skipped (exit 77) where no network namespace can be made."""

import base64
import fcntl
import glob
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

import end_to_end
from end_to_end import wait_for

SKIPPED = 77
# RFC 8032's first Ed25519 test key (seed, then public key): the test program trusts only it.
TEST_KEY = bytes.fromhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
                         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "Veltrin", "updates", "support", "https_fixture.py")


def loopback_up():
    """A new network namespace starts with its loopback interface down."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        request = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(probe, 0x8913, request))[1]  # SIOCGIFFLAGS
        fcntl.ioctl(probe, 0x8914, struct.pack("16sh22x", b"lo", flags | 1))  # SIOCSIFFLAGS, up


def certificate(folder):
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "key.pem", "-out",
                    "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1"], cwd=folder, check=True, capture_output=True)


def install(repository, root, program, private):
    """Version 1.0: the application folder as built, with the test program as its Veltrin."""
    built = os.path.join(private, "built")
    os.mkdir(built)
    os.symlink(program, os.path.join(built, "Veltrin"))
    for name in ("Helpers", "Resources"):
        os.symlink(os.path.join(root, name), os.path.join(built, name))
    subprocess.run([os.path.join(repository, "scripts", "install-user"), built, "1.0"],
                   check=True, capture_output=True, timeout=120)


def publish(tool, base, build, private):
    """Version 2.0 of the next build, packed from the install and signed; the folder served."""
    served = os.path.join(private, "served")
    os.mkdir(served)
    key = os.path.join(private, "signing.key")
    with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as secret:
        secret.write(base64.b64encode(TEST_KEY).decode() + "\n")
    feed = subprocess.run([tool, "pack", os.path.join(base, "1.0"),
                           os.path.join(served, "veltrin-2.0.tar.zst"), "--key", key,
                           "--build", str(build + 1), "--version", "2.0",
                           "--url", "https://127.0.0.1/veltrin-2.0.tar.zst"],
                          check=True, capture_output=True, text=True, timeout=120).stdout
    with open(os.path.join(served, "appcast.xml"), "w") as out:
        out.write(feed)
    return served


def pills(output):
    with open(output) as lines:
        return [line.split()[1:] for line in lines if line.startswith("pill ")]


def update(repository, root, program, tool, tls, build, private):
    home = os.environ["HOME"]
    base = os.path.join(home, ".local", "opt", "veltrin")
    install(repository, root, program, private)
    certificate(tls)
    served = publish(tool, base, int(build), private)
    server = subprocess.Popen([sys.executable, SERVER, served, os.path.join(tls, "cert.pem"),
                               os.path.join(tls, "key.pem"), "443"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    output = os.path.join(private, "veltrin.out")
    veltrin = None
    try:
        assert server.stdout.readline().strip() == b"443", "the feed is served"
        with open(output, "w") as out:
            veltrin = subprocess.Popen([os.path.join(home, ".local", "bin", "veltrin")],
                                       stdout=out)
        wait_for("the pill to offer the update", lambda: pills(output))
        # Release notes would come a second after the window: none on the first launch.
        time.sleep(1.5)
        notes = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "What's New"],
                               capture_output=True)
        assert notes.returncode == 1, "no release notes on the first launch"
        x, y = pills(output)[0]
        end_to_end.xdotool("mousemove", x, y, "click", "1")
        current = os.path.join(base, "current")
        wait_for("current to switch", lambda: os.readlink(current) == "2.0")
        program = "/proc/%d/exe" % veltrin.pid
        relaunched = os.path.join(base, "2.0", "Veltrin")
        wait_for("the relaunch from 2.0", lambda: os.path.realpath(program) == relaunched)
        wait_for("the new version's window", lambda: len(pills(output)) == 2)
        end_to_end.press("ctrl+q")
        assert veltrin.wait(timeout=end_to_end.PATIENCE) == 0, "quits without a question"
        assert sorted(os.listdir(base)) == ["1.0", "2.0", "current"], os.listdir(base)
        scratch = os.path.join(os.environ["TMPDIR"], "Veltrin-*")
        assert not glob.glob(scratch), "no scratch root is left"
    finally:
        for process in (veltrin, server):
            if process and process.poll() is None:
                process.kill()
                process.wait()


def namespace_command():
    """How this machine makes a network namespace of our own, or None."""
    for command in (["unshare", "--net"], ["unshare", "--map-root-user", "--net"]):
        if subprocess.run(command + ["true"], capture_output=True).returncode == 0:
            return command
    return None


def main():
    this = os.path.abspath(sys.argv[0])
    if sys.argv[1] == "--inside":
        with end_to_end.desktop_buses():
            update(*sys.argv[2:])
        return 0
    if sys.argv[1] == "--namespace":
        loopback_up()
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable,
                               this, "--inside", *sys.argv[2:]])
    namespace = namespace_command()
    if namespace is None:
        print("skipped: no network namespace can be made here")
        return SKIPPED
    private = tempfile.mkdtemp(prefix="veltrin-update-e2e-")
    try:
        for name in ("runtime", "tmp", "home"):
            os.mkdir(os.path.join(private, name), 0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(private, "runtime"),
                           TMPDIR=os.path.join(private, "tmp"),
                           HOME=os.path.join(private, "home"),
                           XDG_CONFIG_HOME=os.path.join(private, "home", ".config"))
        for name in ("QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME"):
            environment.pop(name, None)
        arguments = [os.path.abspath(each) for each in sys.argv[1:6]] + [sys.argv[6], private]
        command = namespace + [sys.executable, this, "--namespace", *arguments]
        return subprocess.run(command, env=environment, timeout=840).returncode
    finally:
        shutil.rmtree(private, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
