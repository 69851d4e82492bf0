"""fix_file's path destinations follow the command's rule for replacing a
file: what -i keeps (owner, mode, ACL, extended attributes) a destination
keeps, held against -i on a file with the same attributes, with the real
tools (setfacl, setfattr, setpriv); what -w refuses a destination refuses;
paths through open descriptors are refused; a destination that another
program changes meanwhile is not overwritten."""

import errno
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

import glyphsort
from command_runner import GLYPHSORT

ROOT = os.geteuid() == 0
needs_root = pytest.mark.skipif(not ROOT or shutil.which("setfacl") is None or shutil.which("setpriv") is None,
                                reason="needs root, setfacl and setpriv")
AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def shell(script, cwd):
    result = subprocess.run(["sh", "-c", script], cwd=cwd, capture_output=True)
    assert result.returncode == 0, (script, result.stderr)
    return result.stdout.decode()


def state(folder, name):
    """The file's ACL (numeric ids), its user and security attributes, its
    mode, owner and group."""
    return shell(f"getfacl -cpn {name}; getfattr -d -m '^(user|security)\\.' {name}; stat -c '%a %u %g' {name}", folder)


@pytest.fixture
def open_folder():
    """A folder that root and nobody may both write."""
    folder = tempfile.mkdtemp(prefix="glyphsort-destinations-", dir="/tmp")
    os.chmod(folder, 0o777)
    yield folder
    shutil.rmtree(folder)


# Each makes FILE with attributes; then -i fixes one such file and fix_file
# writes another as its destination, and the two must look alike.
ATTRIBUTES = {
    "acl without group access": "chgrp nogroup FILE && chmod 600 FILE && setfacl -m u:daemon:rw FILE",
    "attributes and capabilities": "chmod 4755 FILE && setfattr -n user.note -v hi FILE && "
                                   "setfattr -n security.capability -v 0sAQAAAgAgAAAAAAAAAAAAAAAAAAA= FILE",
    "set-user-ID of another owner": "chown nobody:nogroup FILE && chmod 4755 FILE",
    # A destination must take writing (-i needs only reading).
    "set-group-ID and an acl, fixed by nobody": "chmod 2664 FILE && setfacl -m u:nobody:rw FILE",
    "set-group-ID, fixed by nobody": "chmod 2776 FILE",
}


@needs_root
@pytest.mark.parametrize("case", sorted(ATTRIBUTES))
def test_a_destination_keeps_what_in_place_keeps(open_folder, case):
    by_nobody = case.endswith("by nobody")
    setup = ATTRIBUTES[case]
    write(os.path.join(open_folder, "src"), b"\xe0\xe0\xa1\n")
    for name in ("fixed", "dst"):
        write(os.path.join(open_folder, name), b"\xe0\xe0\xa1\n" if name == "fixed" else b"old")
        shell(setup.replace("FILE", name), open_folder)
    before = state(open_folder, "dst").replace("dst", "fixed")
    prefix = AS_NOBODY if by_nobody else []
    subprocess.run(prefix + [GLYPHSORT, "-i", "-r", "fixed"], cwd=open_folder, check=True, capture_output=True)
    script = "import glyphsort, sys; glyphsort.fix_file(sys.argv[1], sys.argv[2])"
    subprocess.run(prefix + [sys.executable, "-c", script, "src", "dst"], cwd=open_folder, check=True,
                   env=dict(os.environ), capture_output=True)
    assert read(os.path.join(open_folder, "dst")) == read(os.path.join(open_folder, "fixed")) == b"\xe1\xa1\n"
    assert state(open_folder, "dst").replace("dst", "fixed") == state(open_folder, "fixed")
    if not by_nobody:
        # Root keeps everything but the capability.
        assert state(open_folder, "fixed") == before.replace(
            "security.capability=0sAQAAAgAgAAAAAAAAAAAAAAAAAAA=\n", "")
    assert sorted(os.listdir(open_folder)) == ["dst", "fixed", "src"]


@needs_root
def test_a_default_acl_of_the_folder_does_not_reach_a_destination_without_one(open_folder):
    src, dst = os.path.join(open_folder, "src"), os.path.join(open_folder, "dst")
    write(src, b"\xe0\xe0\xa1\n")
    write(dst, b"old")
    os.chmod(dst, 0o640)
    shell("setfacl -d -m u:daemon:rwx .", open_folder)
    glyphsort.fix_file(src, dst)
    assert state(open_folder, "dst") == "user::rw-\ngroup::r--\nother::---\n\n640 0 0\n"


@needs_root
def test_what_opening_for_writing_refuses_is_refused(open_folder):
    # A write-protected file, as a user who is not root: -w and open(dst,
    # "wb") refuse it, and so does fix_file.
    src, dst = os.path.join(open_folder, "src"), os.path.join(open_folder, "dst")
    write(src, b"\xe0\xe0\xa1\n")
    write(dst, b"old")
    shell("chown nobody:nogroup dst && chmod 444 dst", open_folder)
    command = subprocess.run(AS_NOBODY + [GLYPHSORT, "-f", "-r", "src", "-w", "dst"], cwd=open_folder,
                             capture_output=True)
    assert (command.returncode, command.stderr) == (1, b"Could not write to 'dst'\n")
    script = ("import errno, glyphsort, sys\n"
              "try:\n"
              "    glyphsort.fix_file('src', 'dst')\n"
              "except PermissionError as e:\n"
              "    print(e.errno == errno.EACCES, e.filename)\n")
    result = subprocess.run(AS_NOBODY + [sys.executable, "-c", script], cwd=open_folder, capture_output=True,
                            text=True, env=dict(os.environ))
    assert result.stdout == "True dst\n", result.stderr
    assert read(dst) == b"old"
    assert sorted(os.listdir(open_folder)) == ["dst", "src"]


def test_a_dangling_link_is_followed_as_writing_it_would(tmp_path):
    src, link = tmp_path / "src", tmp_path / "link"
    write(src, b"\xe0\xe0\xa1\n")
    os.symlink("sub/target", link)
    os.mkdir(tmp_path / "sub")
    glyphsort.fix_file(src, link)
    assert os.readlink(link) == "sub/target"
    assert read(tmp_path / "sub" / "target") == b"\xe1\xa1\n"
    assert sorted(os.listdir(tmp_path)) == ["link", "src", "sub"]
    assert os.listdir(tmp_path / "sub") == ["target"]


def test_a_link_loop_is_refused(tmp_path):
    src = tmp_path / "src"
    write(src, b"\xe0\xe0\xa1\n")
    os.symlink("b", tmp_path / "a")
    os.symlink("a", tmp_path / "b")
    with pytest.raises(OSError) as caught:
        glyphsort.fix_file(src, tmp_path / "a")
    assert caught.value.errno == errno.ELOOP
    with pytest.raises(OSError):
        open(tmp_path / "a", "wb")
    assert os.readlink(tmp_path / "a") == "b" and os.readlink(tmp_path / "b") == "a"
    assert sorted(os.listdir(tmp_path)) == ["a", "b", "src"]


def test_the_longest_name_is_fine(tmp_path):
    src, dst = tmp_path / "src", tmp_path / ("d" * 255)
    write(src, b"\xe0\xe0\xa1\n")
    write(dst, b"old")
    glyphsort.fix_file(src, dst)
    assert read(dst) == b"\xe1\xa1\n"
    glyphsort.fix_file(src, tmp_path / ("n" * 254))
    assert sorted(os.listdir(tmp_path)) == sorted(["src", "d" * 255, "n" * 254])


@pytest.mark.parametrize("path", ["/dev/stdout", "/dev/fd/{fd}", "/proc/self/fd/{fd}", "/proc/thread-self/fd/{fd}"])
def test_a_path_through_an_open_descriptor_is_refused(tmp_path, path):
    src = tmp_path / "src"
    write(src, b"\xe0\xe0\xa1\n")
    with open(tmp_path / "dst", "wb") as held:
        dst = path.format(fd=held.fileno())
        with pytest.raises(OSError) as caught:
            glyphsort.fix_file(src, dst)
    assert caught.value.errno == errno.EINVAL
    assert caught.value.strerror == "it names an open descriptor, not a file"
    assert caught.value.filename == dst
    assert read(tmp_path / "dst") == b""
    assert sorted(os.listdir(tmp_path)) == ["dst", "src"]


class Rewriting:
    """A source that, once read, has another program's text put in the
    destination's place: rewritten in place, or a new file moved over it."""

    def __init__(self, data, dst, how):
        self.data, self.dst, self.how, self.done = data, dst, how, False

    def read(self, size):
        if self.done:
            return b""
        self.done = True
        if self.how == "rewritten":
            write(self.dst, b"another program's text")
        else:
            write(str(self.dst) + ".new", b"another program's text")
            os.rename(str(self.dst) + ".new", self.dst)
        return self.data


@pytest.mark.parametrize("how", ["rewritten", "moved over", "made"])
def test_a_destination_changed_meanwhile_is_not_overwritten(tmp_path, how):
    dst = tmp_path / "dst"
    if how != "made":
        write(dst, b"old")
    with pytest.raises(OSError) as caught:
        glyphsort.fix_file(Rewriting(b"\xe0\xe0\xa1\n", dst, "rewritten" if how == "rewritten" else "moved"), dst)
    assert caught.value.errno == errno.EBUSY
    assert caught.value.strerror == "changed while it was being fixed"
    assert caught.value.filename == str(dst)
    assert read(dst) == b"another program's text"
    assert os.listdir(tmp_path) == ["dst"]


@pytest.mark.skipif(shutil.which("strace") is None, reason="needs strace")
def test_the_text_is_on_disk_before_the_rename(tmp_path):
    # The system calls themselves, as strace sees them: the temporary file
    # is flushed to disk, then linked under its name and renamed over the
    # destination, in that order.
    src, dst, log = tmp_path / "src", tmp_path / "dst", tmp_path / "calls"
    write(src, b"\xe0\xe0\xa1\n" * 1000)
    write(dst, b"old")
    script = "import glyphsort, sys; glyphsort.fix_file(sys.argv[1], sys.argv[2])"
    subprocess.run(["strace", "-f", "-qq", "-o", str(log), "-e", "trace=fsync,fdatasync,linkat,renameat,renameat2,rename",
                    sys.executable, "-c", script, str(src), str(dst)], check=True, env=dict(os.environ))
    calls = [line.split(None, 1)[1] for line in read(log).decode().splitlines() if "(" in line]
    names = [call.split("(", 1)[0] for call in calls]
    assert names[-3:] in (["fsync", "linkat", "renameat"], ["fsync", "linkat", "renameat2"], ["fsync", "linkat", "rename"])
    assert calls[-1].rstrip().endswith("= 0") and '"dst"' in calls[-1]
    assert read(dst) == b"\xe1\xa1\n" * 1000
    assert sorted(os.listdir(tmp_path)) == ["calls", "dst", "src"]
