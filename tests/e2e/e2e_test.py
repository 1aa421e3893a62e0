#!/usr/bin/python3
"""The real launcher of the test build, under Xvfb, against pyftpdlib and the reference update
service (PHP's built-in server), all on 127.0.0.1. One row per scenario: what is installed and
published beforehand, and the effect journal, the FTP commands and the files expected after.

The launcher is a test-hooks build: it writes its outward effects to the journal named by
CORVANE_TEST_JOURNAL, never shows the failure message box (it is dismissed at once), never
starts the product and never sets the clock.

usage: e2e_test.py --launcher PATH --publish PATH --xclose PATH --product PATH
                   --library-crc32 VALUE --install-dir DIR --settings-file FILE
                   --http-port N --ftp-port N [--wine RUNNER --launcher-install-dir DIR]
                   [--signed-launcher PATH --minisign PATH --secret-key FILE]
                   [--resilient-launcher PATH] [--every-option-launcher PATH] [--fleet-launcher PATH]
                   [--authenticated-launcher PATH --service-secret-key FILE]
                   [unittest arguments]

With --wine, the launcher, the publisher and the window closer are Windows programs run
through RUNNER (scripts/wine-run.sh); --install-dir and --settings-file are then their places
in the Wine prefix, and --launcher-install-dir the install folder as the launcher names it.

With --signed-launcher, the same scenarios' signed build runs too: a launcher built with the
public key of the test key pair whose secret key is --secret-key; the tests sign what they
publish with minisign.

With --delta-launcher, the delta-updates build runs too: it asks for a patch against each
installed copy first; the tests make the patches they publish with zstd (Debian's CLI) and
with the publisher.

With --resilient-launcher, a build with resumed transfers and busy-server retries on goes on
from a transfer cut at its first start, and rides out a server that is full at first.

With --authenticated-launcher, the authenticated-service build runs too: a launcher built with
the public key of the service key pair whose secret key is --service-secret-key; the reference
service signs its replies with it, and testbed/tampering_proxy.py changes them on their way.

With --every-option-launcher, a build with delta patches, resumed transfers and busy-server
retries on takes every route of one file within one transfer limit.

With --fleet-launcher, a build with fleet reports names its PC in the update request by the
install id it keeps, the same at every start, and the kit records the PC as seen; it reports each
start to the kit, on SQLite and on a MariaDB the test starts, and the fleet page shows them.
"""
import argparse
import contextlib
import dataclasses
import datetime
import fcntl
import hashlib
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
FTP_SERVER = os.path.join(SOURCE_ROOT, "testbed", "ftp_server.py")
TAMPERING_PROXY = os.path.join(SOURCE_ROOT, "testbed", "tampering_proxy.py")
sys.path.insert(0, os.path.join(SOURCE_ROOT, "testbed"))
from reference_service import start_reference_service, stop  # noqa: E402
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "server"))
import fleet_support  # noqa: E402
RUN_LIMIT = 20.0  # seconds a launcher run may take
BLOCK = 32768
FAILURE_LINE = "message\tAtualizador\tFalha ao atualizar o sistema.\\rTente inicializar o sistema novamente."
CONFIG = None  # parsed command line


# ---------------------------------------------------------------------------------------------
# Expected values

def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def forge_crc32(data, target):
    """data with four bytes appended so that its CRC-32 is target."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    by_top_byte = {entry >> 24: index for index, entry in enumerate(table)}
    want = target ^ 0xFFFFFFFF
    indices = []
    for _ in range(4):
        index = by_top_byte[want >> 24]
        indices.append(index)
        want = ((want ^ table[index]) << 8) & 0xFFFFFFFF
    register = crc32(data) ^ 0xFFFFFFFF
    patch = bytearray()
    for index in reversed(indices):
        byte = (register ^ index) & 0xFF
        patch.append(byte)
        register = (register >> 8) ^ table[index]
    forged = data + bytes(patch)
    assert crc32(forged) == target, "forging the CRC-32 failed"
    return forged


def progress_lines(sizes):
    """The journal's progress lines for fetches of files of these sizes, in order: the range
    becomes 0..size, then one position per complete 32768-byte block; unchanged states are
    not lines. A size of None is a file the server has no size for: setting the bar's maximum
    fails and that fetch ends there."""
    lines = []
    state = [0, 100, 0]

    def change(minimum, maximum, position):
        if [minimum, maximum, position] != state:
            state[:] = [minimum, maximum, position]
            lines.append("progress\t%d\t%d\t%d" % tuple(state))

    for size in sizes:
        change(0, state[1], state[2])
        change(state[0], state[1], 0)
        if size is None:
            continue
        change(state[0], size, state[2])
        for block in range(1, size // BLOCK + 1):
            change(state[0], state[1], block * BLOCK)
    return lines


def ftp_session(remote_name):
    return ["CONNECT", "USER corvane", "PASS ****", "TYPE I", "SYST", "CWD updates",
            "SIZE " + remote_name, "PASV", "RETR " + remote_name]


def setclock_line(moment):
    return "setclock\t%s.000\t%d" % (moment.strftime("%Y-%m-%d %H:%M:%S"), moment.isoweekday() % 7)


def program(path, *arguments):
    """The command line of one of the programs under test."""
    return ([CONFIG.wine] if CONFIG.wine else []) + [path] + list(arguments)


def restart_wine():
    """Ends the Wine server of the prefix, if any: one left from another display would put the
    launcher's window there."""
    if CONFIG.wine:
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)


def launcher_path(name):
    """A file of the install folder as the launcher names it."""
    if CONFIG.launcher_install_dir:
        return CONFIG.launcher_install_dir + "\\" + name
    return os.path.join(CONFIG.install_dir, name)


# ---------------------------------------------------------------------------------------------
# Processes

def wait_for_port(port, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError("nothing listens on 127.0.0.1:%d" % port)


def peak_memory_kb(pid):
    """The process's peak resident memory in kB since it started its program (VmHWM), or 0
    once it has ended. (The peak that wait4 reports would also count the memory of this test,
    from which the process was forked.)"""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def wait_with_peak(process, limit):
    """Waits up to limit seconds for process to end; its exit code and its peak resident memory
    in kB, read while it ran. The peak only grows, and the last reading is a few milliseconds
    before the end."""
    deadline = time.monotonic() + limit
    peak_kb = 0
    while True:
        peak_kb = max(peak_kb, peak_memory_kb(process.pid))
        if process.poll() is not None:
            return process.returncode, peak_kb
        if time.monotonic() > deadline:
            raise subprocess.TimeoutExpired(process.args, limit)
        time.sleep(0.01)


class Xvfb:
    def __init__(self):
        self.process = None
        for number in range(91, 160):
            if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            self.display = ":%d" % number
            self.process = subprocess.Popen(
                ["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.process.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    return
                time.sleep(0.05)
            stop(self.process)
        raise RuntimeError("Xvfb did not start")

    def close(self):
        stop(self.process)


# ---------------------------------------------------------------------------------------------
# Scenarios

@dataclasses.dataclass
class Outcome:
    journal: list
    ftp: list
    http: list
    exit_code: int
    run_dir: str
    still_open: bool = False
    peak_kb: int = 0  # the launcher's peak resident memory; 0 under Wine


@dataclasses.dataclass
class Row:
    name: str
    # Before the run: installed and staged files (name -> bytes, None for "the published one").
    installed: dict = dataclasses.field(default_factory=dict)
    staged: dict = dataclasses.field(default_factory=dict)
    no_install_dir: bool = False
    reply: str = None  # None: the published product's reply
    ftp_up: bool = True
    served_library: bytes = None  # None: the library whose CRC-32 is the build's constant
    clock: dict = dataclasses.field(default_factory=dict)  # service settings for relogio
    locale: str = "pt_BR.UTF-8"
    close_before_tick: bool = False
    stays_open: bool = False
    launcher: str = None  # None: the test-hooks launcher
    drip: str = None  # a drip_server.py mode, in place of the web service or the FTP server
    served: dict = dataclasses.field(default_factory=dict)  # more files in "updates" (name -> bytes)
    prepare: object = None  # called with the install folder once the files above are in place
    ftp_options: list = dataclasses.field(default_factory=list)  # more testbed/ftp_server.py options
    keep_install: bool = False  # the install folder as the last run left it; the files above unused
    # Connections that fill the FTP server (--max-cons) from before the launcher starts until
    # the server has turned the launcher away once.
    held_ftp_connections: int = 0
    service_key: str = None  # the secret key file the web service signs its replies with
    # testbed/tampering_proxy.py's options: the proxy takes the web service's port, the service
    # one of its own behind it.
    proxy: list = None
    # (an FTP command line, an action called with the install folder): the FTP server holds its
    # answer to that command while the action runs, so that the launcher waits on the network
    # while the world changes, with no race.
    hold: tuple = None
    # The kit's fleet and release settings (fleet_dsn, fleet_user, fleet_password, releases_dir,
    # release_current, rollout, ...); none: its default store, an SQLite file beside its
    # settings, and the reply of update_reply_file.
    fleet: dict = dataclasses.field(default_factory=dict)


class LauncherTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The ports are fixed by the build: runs from other build folders with the same ports on
        # this machine wait (the demo takes the same lock); a build tree with ports of its own
        # runs beside them.
        cls.port_lock = open(os.path.join(tempfile.gettempdir(), "corvane-e2e-ports-%d.lock" % CONFIG.http_port),
                             "w")
        fcntl.flock(cls.port_lock, fcntl.LOCK_EX)
        restart_wine()
        cls.xvfb = Xvfb()
        if CONFIG.wine:
            # Wine's desktop comes up with the first Windows program run (the publisher below)
            # and stays on that program's display.
            os.environ["DISPLAY"] = cls.xvfb.display
        cls.work = tempfile.mkdtemp(prefix="corvane-e2e-")
        with open(CONFIG.product, "rb") as f:
            cls.product = f.read()
        cls.library = forge_crc32(bytes(range(256)) * 160, CONFIG.library_crc32)  # 40964 bytes
        cls.reply = subprocess.run(program(CONFIG.publish, "reply", CONFIG.product), check=True,
                                   stdout=subprocess.PIPE).stdout.decode("latin-1")
        cls.product_reply_fields = cls.reply.strip().split(",")

    @classmethod
    def tearDownClass(cls):
        restart_wine()
        cls.xvfb.close()
        shutil.rmtree(cls.work, ignore_errors=True)
        fcntl.flock(cls.port_lock, fcntl.LOCK_UN)
        cls.port_lock.close()

    # -- one run ------------------------------------------------------------------------------

    def prepare_files(self, row):
        install = CONFIG.install_dir
        shutil.rmtree(install, ignore_errors=True)
        settings = CONFIG.settings_file
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, "w") as f:
            f.write("password=ab123456\n")
        os.chmod(settings, 0o600)
        if row.no_install_dir:
            return
        os.makedirs(os.path.join(install, "temp"))
        for folder, files in ((install, row.installed), (os.path.join(install, "temp"), row.staged)):
            for name, content in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(self.product if content is None else content)

    def run_launcher(self, row):
        if not row.keep_install:
            self.prepare_files(row)
        if row.prepare:
            row.prepare(CONFIG.install_dir)
        run_dir = tempfile.mkdtemp(dir=self.work)
        ftp_root = os.path.join(run_dir, "ftp")
        os.makedirs(os.path.join(ftp_root, "updates"))
        with open(os.path.join(ftp_root, "updates", "corvane.exe"), "wb") as f:
            f.write(self.product)
        with open(os.path.join(ftp_root, "updates", "libmySQL.dll"), "wb") as f:
            f.write(self.library if row.served_library is None else row.served_library)
        for name, content in row.served.items():
            os.makedirs(os.path.dirname(os.path.join(ftp_root, "updates", name)), exist_ok=True)
            with open(os.path.join(ftp_root, "updates", name), "wb") as f:
                f.write(content)
        reply_file = os.path.join(run_dir, "reply")
        with open(reply_file, "w", encoding="latin-1", newline="") as f:
            f.write(self.reply if row.reply is None else row.reply)
        service_config = os.path.join(run_dir, "service.ini")
        with open(service_config, "w") as f:
            f.write("update_reply_file = \"%s\"\nclock_timezone = UTC\n" % reply_file)
            if row.service_key:
                f.write("service_secret_key_file = \"%s\"\n" % row.service_key)
            for key, value in list(row.clock.items()) + list(row.fleet.items()):
                f.write("%s = \"%s\"\n" % (key, value))
        journal = os.path.join(run_dir, "journal")
        ftp_log = os.path.join(run_dir, "ftp.log")
        http_log = os.path.join(run_dir, "http.log")
        open(ftp_log, "w").close()

        http = ftp = drip = proxy = launcher = launcher_output = None
        held = []
        env_service = dict(os.environ, CORVANE_SERVICE_CONFIG=service_config)
        try:
            drip_port = None  # the port of the server that the drip server stands in for
            if row.drip:
                drip_port = CONFIG.http_port if row.drip.startswith("http") else CONFIG.ftp_port
                drip = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "drip_server.py"), "--mode", row.drip,
                                         "--port", str(drip_port)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if drip.stdout.readline().strip() != b"ready":
                    raise RuntimeError("the drip server did not start")
            open(http_log, "w").close()
            service_port = CONFIG.http_port
            if drip_port != CONFIG.http_port:
                # Behind the tampering proxy, which takes the launcher's port, the service listens
                # on one the kernel picks.
                http, service_port = start_reference_service(http_log, env_service,
                                                             port=0 if row.proxy is not None else CONFIG.http_port)
            else:
                wait_for_port(service_port)
            if row.proxy is not None:
                proxy = subprocess.Popen(["/usr/bin/python3", TAMPERING_PROXY, "--port", str(CONFIG.http_port),
                                          "--upstream", str(service_port)] + row.proxy,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if proxy.stdout.readline().strip() != b"ready":
                    raise RuntimeError("the tampering proxy did not start")
            hold_release = os.path.join(run_dir, "hold-release")
            hold_options = ["--hold", row.hold[0], "--hold-release", hold_release] if row.hold else []
            if row.ftp_up and drip_port != CONFIG.ftp_port:
                ftp = subprocess.Popen(["/usr/bin/python3", FTP_SERVER,
                                        "--port", str(CONFIG.ftp_port), "--root", ftp_root,
                                        "--settings", CONFIG.settings_file, "--log", ftp_log]
                                       + row.ftp_options + hold_options,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if not ftp.stdout.readline().startswith(b"ready "):
                    raise RuntimeError("the FTP server did not start")

            for _ in range(row.held_ftp_connections):
                held.append(socket.create_connection(("127.0.0.1", CONFIG.ftp_port), timeout=5))
                held[-1].recv(1024)  # the greeting: the server counts the connection
            env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
            env.update(DISPLAY=self.xvfb.display, TZ="UTC", LANG=row.locale, LC_ALL=row.locale,
                       CORVANE_TEST_JOURNAL=journal)
            launcher_output = open(os.path.join(run_dir, "launcher.out"), "w")
            launcher = subprocess.Popen(program(row.launcher or CONFIG.launcher), env=env, stdout=launcher_output,
                                        stderr=subprocess.STDOUT, cwd=run_dir)
            started = time.monotonic()
            still_open = False
            if row.hold:
                reached = hold_release + ".reached"
                self.wait_for(lambda: os.path.exists(reached) or launcher.poll() is not None, started)
                if not os.path.exists(reached):
                    self.fail("%s: the launcher ended before %r" % (row.name, row.hold[0]))
                row.hold[1](CONFIG.install_dir)
                open(hold_release, "w").close()
            if held:
                self.wait_for(lambda: "BUSY" in self.read_lines(ftp_log), started)
                for connection in held:
                    connection.close()
            if row.close_before_tick:
                # Sent as soon as the window is mapped, well inside the 3 s before the first tick.
                subprocess.run(program(CONFIG.xclose, "Corvane", "10000"), env=env, check=True, timeout=15)
            if row.stays_open:
                # The run ends with the clock request; then nothing should happen any more.
                self.wait_for(lambda: "relogio.php" in self.read_text(http_log), started)
                time.sleep(1.5)
                still_open = launcher.poll() is None
                subprocess.run(program(CONFIG.xclose, "Corvane", "5000"), env=env, check=True, timeout=10)
            try:
                exit_code, peak_kb = wait_with_peak(launcher, max(0.1, RUN_LIMIT - (time.monotonic() - started)))
            except subprocess.TimeoutExpired:
                self.fail("%s: the launcher did not end within %.0f s" % (row.name, RUN_LIMIT))
            time.sleep(0.1)  # the FTP server logs asynchronously
            return Outcome(journal=self.read_lines(journal), ftp=self.read_lines(ftp_log),
                           http=re.findall(r"\]: ((?:GET|POST) \S+)", self.read_text(http_log)),
                           exit_code=exit_code, run_dir=run_dir, still_open=still_open,
                           peak_kb=0 if CONFIG.wine else peak_kb)
        finally:
            for connection in held:
                connection.close()
            stop(launcher)
            stop(ftp)
            stop(http)
            stop(drip)
            stop(proxy)
            for server in (ftp, drip, proxy):
                if server is not None:
                    server.stdout.close()
            if launcher_output is not None:
                launcher_output.close()

    def wait_for(self, condition, started):
        while not condition():
            if time.monotonic() - started > RUN_LIMIT:
                self.fail("timed out")
            time.sleep(0.05)

    @staticmethod
    def read_text(path):
        with open(path, encoding="latin-1") as f:
            return f.read()

    @staticmethod
    def read_lines(path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="latin-1") as f:
            return f.read().splitlines()

    def installed(self, name):
        return self.file(os.path.join(CONFIG.install_dir, name))

    def staged(self, name):
        return self.file(os.path.join(CONFIG.install_dir, "temp", name))

    @staticmethod
    def file(path):
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def exec_line(self):
        # The install folder has no blank, so the path goes unquoted, exactly as it is; the
        # journal writes a backslash as two.
        path = launcher_path("corvane.exe")
        assert " " not in path and "\t" not in path, path
        return "exec\t%s\t3" % path.replace("\\", "\\\\")

    # -- update scenarios -------------------------------------------------------------------------

    def test_update_scenarios(self):
        old_product = b"MZ an older product without a version resource"
        both = progress_lines([len(self.library), len(self.product)])
        both_sessions = ftp_session("libmySQL.dll") + ftp_session("corvane.exe")
        version = self.product_reply_fields[1]
        other_library = b"a library the build does not expect"
        rows = [
            (Row("first start with no folders", no_install_dir=True),
             dict(journal=both + [self.exec_line(), "exit\t0"], ftp=both_sessions,
                  files={"corvane.exe": self.product, "libmySQL.dll": self.library,
                         "temp/corvane.exe": self.product, "temp/libmySQL.dll": self.library})),
            (Row("product current with its staged copy", installed={"corvane.exe": None},
                 staged={"corvane.exe": None}),
             dict(journal=[self.exec_line(), "exit\t0"], ftp=[],
                  files={"corvane.exe": self.product, "libmySQL.dll": None})),
            (Row("marker other than #", installed={"corvane.exe": old_product},
                 reply="#!," + version + ",0"),
             dict(journal=[self.exec_line(), "exit\t0"], ftp=[],
                  files={"corvane.exe": old_product, "temp/corvane.exe": None})),
            (Row("ftp server down, product installed", installed={"corvane.exe": old_product}, ftp_up=False),
             dict(journal=[FAILURE_LINE, self.exec_line(), "exit\t0"], ftp=[],
                  files={"corvane.exe": old_product, "libmySQL.dll": None})),
            (Row("ftp server down, nothing installed", no_install_dir=True, ftp_up=False),
             dict(journal=[FAILURE_LINE, "exit\t0"], ftp=[],
                  files={"corvane.exe": None, "libmySQL.dll": None})),
            (Row("library checksum mismatch", installed={"corvane.exe": old_product},
                 served_library=other_library),
             dict(journal=progress_lines([len(other_library), len(self.product)]) + [self.exec_line(), "exit\t0"],
                  ftp=both_sessions,
                  files={"libmySQL.dll": None, "temp/libmySQL.dll": other_library,
                         "corvane.exe": self.product})),
            (Row("executable checksum mismatch", installed={"corvane.exe": old_product},
                 reply="#,%s,%d\r\n" % (version, 12345)),
             dict(journal=both + [self.exec_line(), "exit\t0"], ftp=both_sessions,
                  files={"libmySQL.dll": self.library, "corvane.exe": old_product,
                         "temp/corvane.exe": self.product})),
            (Row("checksum not an integer", installed={"corvane.exe": old_product},
                 staged={"corvane.exe": old_product}, reply="#,%s,C3A5E701\r\n" % version),
             dict(journal=progress_lines([len(self.library)]) + [FAILURE_LINE, self.exec_line(), "exit\t0"],
                  ftp=ftp_session("libmySQL.dll"),
                  files={"libmySQL.dll": self.library, "corvane.exe": old_product, "temp/corvane.exe": None})),
        ]
        for row, expected in rows:
            with self.subTest(row.name):
                outcome = self.run_launcher(row)
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, expected["journal"])
                self.assertEqual(outcome.ftp, expected["ftp"])
                self.assertEqual(outcome.http, ["GET /external/update.php?sistema=M", "GET /external/relogio.php"])
                for name, content in expected["files"].items():
                    self.assertEqual(self.file(os.path.join(CONFIG.install_dir, name)), content, name)
                installed_product = os.path.join(CONFIG.install_dir, "corvane.exe")
                if (not CONFIG.wine and "RETR corvane.exe" in expected["ftp"]
                        and expected["files"].get("corvane.exe") == self.product):
                    self.assertTrue(os.access(installed_product, os.X_OK), "the installed product is executable")

    def test_servers_that_drip_forever(self):
        """Each server keeps an answer going a little at a time, or not at all: the launcher gives
        up within its bounds, shows the update failure message and still starts the product."""
        old_product = b"MZ an older product without a version resource"
        size_set = progress_lines([1000])  # the drip server's SIZE answer
        # ftp-slow-steps keeps every reply inside its own bound: the update phase's budget ends it.
        for drip, progress in (("http-head", []), ("http-body", []), ("ftp-greeting", []),
                               ("ftp-reply", []), ("ftp-data-stall", size_set), ("ftp-data-crawl", size_set),
                               ("ftp-slow-steps", [])):
            with self.subTest(drip):
                outcome = self.run_launcher(Row(drip, installed={"corvane.exe": old_product}, drip=drip))
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, progress + [FAILURE_LINE, self.exec_line(), "exit\t0"])
                self.assertEqual(self.installed("corvane.exe"), old_product)

    def test_hostile_servers_and_local_users(self):
        """Servers that answer to make the launcher hold too much or work too long, and links
        planted where it deletes and writes its files: each run ends within its bounds, with
        peak memory far below what the attack would take, and nothing outside the install
        folder changes. A normal run takes about 12 MB."""
        old_product = b"MZ an older product without a version resource"
        outside = tempfile.mkdtemp(dir=self.work)
        outside_files = {"corvane.exe": b"outside product", "libmySQL.dll": b"outside library"}

        def fill_outside():
            shutil.rmtree(outside, ignore_errors=True)
            os.makedirs(outside)
            for name, content in outside_files.items():
                with open(os.path.join(outside, name), "wb") as f:
                    f.write(content)

        def staging_folder_link(install):
            fill_outside()
            shutil.rmtree(os.path.join(install, "temp"))
            os.symlink(outside, os.path.join(install, "temp"))

        def dangling_staged_names(install):
            fill_outside()
            for name in outside_files:
                os.remove(os.path.join(outside, name))
                os.symlink(os.path.join(outside, name), os.path.join(install, "temp", name))

        both = progress_lines([len(self.library), len(self.product)])
        # With the old product staged and installed, a reply of "#" alone is current: item 1
        # reads as empty text, as does the version of a product without a version resource.
        current = dict(installed={"corvane.exe": old_product}, staged={"corvane.exe": old_product})
        rows = [
            (Row("endless short header lines", drip="http-header-flood", **current), [FAILURE_LINE], None),
            (Row("endless continuation lines", drip="http-continuation-flood", **current), [FAILURE_LINE], None),
            (Row("120000 distinct cookies", drip="http-cookie-flood", **current), [FAILURE_LINE], None),
            (Row("a 1 MiB reply of commas", drip="http-commas", **current), [], None),
            (Row("a chunk size no 32-bit size holds", drip="http-huge-chunk", **current), [FAILURE_LINE], None),
            (Row("staging folder is a link", installed={"corvane.exe": old_product}, prepare=staging_folder_link),
             [FAILURE_LINE], outside_files),
            (Row("staged names are dangling links", installed={"corvane.exe": old_product},
                 prepare=dangling_staged_names), both, {}),
        ]
        for row, journal, outside_after in rows:
            with self.subTest(row.name):
                if row.prepare is dangling_staged_names and CONFIG.wine:
                    # Wine shows a host's link to a folder as a reparse point, but a link to a
                    # file as the file, and a dangling one not at all.
                    self.skipTest("Wine hides links to files made on the host")
                outcome = self.run_launcher(row)
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, journal + [self.exec_line(), "exit\t0"])
                self.assertLess(outcome.peak_kb, 64 * 1024, "peak memory in kB")
                if outside_after is not None:
                    self.assertEqual({name: self.file(os.path.join(outside, name)) for name in outside_files},
                                     {name: outside_after.get(name) for name in outside_files})
                if row.prepare is dangling_staged_names:
                    self.assertEqual(self.installed("corvane.exe"), self.product)
                    self.assertFalse(os.path.islink(os.path.join(CONFIG.install_dir, "temp", "corvane.exe")))
                else:
                    self.assertEqual(self.installed("corvane.exe"), old_product)

    # -- signed updates ------------------------------------------------------------------------------

    def sign(self, name, content, comment=None, legacy=False):
        """The .minisig that minisign makes for content published as name (in the legacy form,
        which signs the bytes themselves, when asked)."""
        folder = tempfile.mkdtemp(dir=self.work)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(content)
        command = [CONFIG.minisign, "-S", "-s", CONFIG.secret_key, "-m", path]
        if comment:
            command += ["-t", comment]
        if legacy:
            command.append("-l")
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        with open(path + ".minisig", "rb") as f:
            return f.read()

    def test_signed_update_scenarios(self):
        if not CONFIG.signed_launcher:
            self.skipTest("no signed build given (--signed-launcher)")
        old_product = b"MZ an older product without a version resource"
        signed = {"libmySQL.dll.minisig": self.sign("libmySQL.dll", self.library),
                  "corvane.exe.minisig": self.sign("corvane.exe", self.product)}
        tampered = bytearray(self.product)
        tampered[len(tampered) // 2] ^= 0x01
        tampered = bytes(tampered)
        version = self.product_reply_fields[1]
        newer_kept = self.sign("corvane.exe", old_product, "timestamp:1800000000 file:corvane.exe")
        older = self.sign("corvane.exe", self.product, "timestamp:1700000000 file:corvane.exe")
        large = b"MZ" + bytes(70 * 1024 * 1024)  # past the 64 MiB the legacy form is taken for
        legacy_other = self.sign("corvane.exe", b"some other file", legacy=True)
        four_sessions = (ftp_session("libmySQL.dll") + ftp_session("libmySQL.dll.minisig")
                         + ftp_session("corvane.exe") + ftp_session("corvane.exe.minisig"))
        rows = [
            (Row("signed update installed", installed={"corvane.exe": old_product}, served=signed),
             dict(failed=False, ftp=four_sessions,
                  sizes=[len(self.library), len(signed["libmySQL.dll.minisig"]), len(self.product),
                         len(signed["corvane.exe.minisig"])],
                  files={"corvane.exe": self.product, "libmySQL.dll": self.library,
                         "corvane.exe.minisig": signed["corvane.exe.minisig"],
                         "libmySQL.dll.minisig": signed["libmySQL.dll.minisig"]})),
            # The reply carries the tampered file's CRC-32: only the signature can refuse it.
            (Row("tampered product refused", installed={"corvane.exe": old_product},
                 served=dict(signed, **{"corvane.exe": tampered}),
                 reply="#,%s,$%08X\r\n" % (version, crc32(tampered))),
             dict(failed=True, ftp=four_sessions,
                  sizes=[len(self.library), len(signed["libmySQL.dll.minisig"]), len(tampered),
                         len(signed["corvane.exe.minisig"])],
                  files={"corvane.exe": old_product, "libmySQL.dll": None, "corvane.exe.minisig": None,
                         "libmySQL.dll.minisig": None, "temp/corvane.exe": tampered})),
            # An older signed release brought back: refused by the timestamp kept beside the product.
            (Row("older signed release refused",
                 installed={"corvane.exe": old_product, "corvane.exe.minisig": newer_kept},
                 served=dict(signed, **{"corvane.exe.minisig": older})),
             dict(failed=True, ftp=four_sessions,
                  sizes=[len(self.library), len(signed["libmySQL.dll.minisig"]), len(self.product), len(older)],
                  files={"corvane.exe": old_product, "libmySQL.dll": None, "corvane.exe.minisig": newer_kept})),
            # The key id is public: a legacy signature with it over any small file must not make
            # the launcher read a large product into memory before refusing it.
            (Row("legacy signature beside a large product refused", installed={"corvane.exe": old_product},
                 served=dict(signed, **{"corvane.exe": large, "corvane.exe.minisig": legacy_other})),
             dict(failed=True, ftp=four_sessions,
                  sizes=[len(self.library), len(signed["libmySQL.dll.minisig"]), len(large), len(legacy_other)],
                  files={"corvane.exe": old_product, "libmySQL.dll": None}, peak_below_kb=64 * 1024)),
            (Row("signature missing", installed={"corvane.exe": old_product},
                 served={"libmySQL.dll.minisig": signed["libmySQL.dll.minisig"]}),
             dict(failed=True, ftp=four_sessions[:-2],
                  sizes=[len(self.library), len(signed["libmySQL.dll.minisig"]), len(self.product), None],
                  files={"corvane.exe": old_product, "libmySQL.dll": None, "corvane.exe.minisig": None})),
        ]
        for row, expected in rows:
            row.launcher = CONFIG.signed_launcher
            with self.subTest(row.name):
                if CONFIG.wine and "peak_below_kb" in expected:
                    # What the row is for, the peak memory, is not read under Wine, and its 70 MiB
                    # would only try the Wine line's speed against the test build's transfer limit.
                    self.skipTest("the launcher's peak memory is not read under Wine")
                outcome = self.run_launcher(row)
                progress = progress_lines(expected["sizes"])
                failure = [FAILURE_LINE] if expected["failed"] else []
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, progress + failure + [self.exec_line(), "exit\t0"])
                self.assertEqual(outcome.ftp, expected["ftp"])
                for name, content in expected["files"].items():
                    self.assertEqual(self.file(os.path.join(CONFIG.install_dir, name)), content, name)
                if "peak_below_kb" in expected:
                    self.assertLess(outcome.peak_kb, expected["peak_below_kb"], "peak memory in kB")

    # -- authenticated service replies ---------------------------------------------------------------

    def service_key(self, name):
        """A secret key file made by the stock minisign without a password, as the service's."""
        folder = tempfile.mkdtemp(dir=self.work)
        key = os.path.join(folder, name + ".key")
        subprocess.run([CONFIG.minisign, "-G", "-W", "-p", os.path.join(folder, name + ".pub"), "-s", key],
                       check=True, stdout=subprocess.DEVNULL)
        return key

    def test_authenticated_service_scenarios(self):
        """The launcher built with the service's public key against the reference service signing
        with the build tree's secret key, directly or through a proxy that changes a reply on its
        way; a reply that does not count fails the update with the usual message and leaves the
        clock alone, a signed one is taken. Every request carries a fresh nonce. The default build
        against the signing service updates as before, with the plain requests."""
        if not CONFIG.authenticated_launcher:
            self.skipTest("no authenticated-service build given (--authenticated-launcher)")
        old_product = b"MZ an older product without a version resource"
        library_file = os.path.join(self.work, "libmySQL.dll")
        with open(library_file, "wb") as f:
            f.write(self.library)
        reply = subprocess.run(program(CONFIG.publish, "reply", CONFIG.product, "--sha256", library_file),
                               check=True, stdout=subprocess.PIPE).stdout.decode("latin-1")
        marker, version, checksum, product_sha256, library_sha256 = reply.strip().split(",")
        self.assertEqual(product_sha256, hashlib.sha256(self.product).hexdigest())
        self.assertEqual(library_sha256, hashlib.sha256(self.library).hexdigest())
        other_crc = "$%08X" % crc32(b"another product")
        wrong_product_sha256 = hashlib.sha256(b"another product").hexdigest()
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
        yesterday = now - datetime.timedelta(days=1)
        days_moved = 3  # forward, so that a moved reply is never before the build's floor
        signing = CONFIG.service_secret_key
        other_key = self.service_key("another-service")

        outdated = dict(installed={"corvane.exe": old_product}, reply=reply)
        current = dict(installed={"corvane.exe": None}, staged={"corvane.exe": None}, reply=reply)
        sets_clock = {"clock_fixed": yesterday.isoformat(" ")}
        both = [len(self.library), len(self.product)]
        both_sessions = ftp_session("libmySQL.dll") + ftp_session("corvane.exe")
        updated = dict(sizes=both, ftp=both_sessions, files={"corvane.exe": self.product, "libmySQL.dll": self.library})
        refused = dict(failed=True, ftp=[], files={"corvane.exe": old_product, "libmySQL.dll": None})
        untouched = dict(ftp=[], files={"corvane.exe": self.product})
        authenticated = CONFIG.authenticated_launcher
        rows = [
            (Row("signed update installed", service_key=signing, **outdated), dict(updated, wine=True)),
            (Row("signed clock reply sets the clock", service_key=signing, clock=sets_clock, **current),
             dict(untouched, setclock=[setclock_line(yesterday)], wine=True)),
            # The service answers yesterday; the proxy makes it days later, which the default build
            # takes (the row below) and this one refuses.
            (Row("rewritten clock reply ignored", service_key=signing, clock=sets_clock,
                 proxy=["--mode", "clock", "--days", str(days_moved)], **current),
             dict(untouched, wine=True)),
            (Row("rewritten update reply refused", service_key=signing,
                 proxy=["--mode", "update", "--body", ",".join((marker, version, other_crc, wrong_product_sha256,
                                                                library_sha256)) + "\r\n"], **outdated),
             refused),
            (Row("signed reply naming another SHA-256 of the product", service_key=signing,
                 **dict(outdated, reply=",".join((marker, version, checksum, wrong_product_sha256,
                                                  library_sha256)) + "\r\n")),
             dict(sizes=both, ftp=both_sessions,
                  files={"corvane.exe": old_product, "temp/corvane.exe": self.product, "libmySQL.dll": self.library})),
            # A signer apart from the reference service: python3-nacl with the build's stock key.
            (Row("signed with python3-nacl", clock=sets_clock, proxy=["--mode", "sign", "--secret-key", signing],
                 **outdated), dict(updated, setclock=[setclock_line(yesterday)])),
            # As after the service's key was changed before the launcher carried the new one.
            (Row("signed with another service key", clock=sets_clock,
                 proxy=["--mode", "sign", "--secret-key", other_key], **outdated), refused),
            (Row("unsigned service", clock=sets_clock, **outdated), refused),
            (Row("default build, signing service", service_key=signing, clock=sets_clock,
                 proxy=["--mode", "clock", "--days", str(days_moved)], launcher=CONFIG.launcher, **outdated),
             dict(updated, setclock=[setclock_line(yesterday + datetime.timedelta(days=days_moved))])),
        ]
        nonces = []
        for row, expected in rows:
            if CONFIG.wine and not expected.get("wine"):
                continue  # under Wine the rows of the main paths alone
            row.launcher = row.launcher or authenticated
            with self.subTest(row.name):
                outcome = self.run_launcher(row)
                failure = [FAILURE_LINE] if expected.get("failed") else []
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, progress_lines(expected.get("sizes", [])) + failure
                                 + expected.get("setclock", []) + [self.exec_line(), "exit\t0"])
                self.assertEqual(outcome.ftp, expected["ftp"])
                for name, content in expected["files"].items():
                    self.assertEqual(self.file(os.path.join(CONFIG.install_dir, name)), content, name)
                if row.launcher != authenticated:
                    self.assertEqual(outcome.http, ["GET /external/update.php?sistema=M", "GET /external/relogio.php"])
                    continue
                self.assertEqual(len(outcome.http), 2, outcome.http)
                update = re.fullmatch(r"GET /external/update\.php\?sistema=M&n=([A-Za-z0-9_-]{43})", outcome.http[0])
                clock = re.fullmatch(r"GET /external/relogio\.php\?n=([A-Za-z0-9_-]{43})", outcome.http[1])
                self.assertTrue(update and clock, outcome.http)
                nonces += [update.group(1), clock.group(1)]
        self.assertEqual(len(set(nonces)), len(nonces), "a fresh nonce for every request")

    # -- delta updates ------------------------------------------------------------------------------

    def make_patch(self, old, new, tool, name="corvane.exe"):
        """The patch from old to new, published as name, made by tool: "zstd" (Debian's CLI) or
        "publish" (corvane-publish delta, which must print the patch's published name)."""
        folder = tempfile.mkdtemp(dir=self.work)
        old_path, new_path, patch_path = (os.path.join(folder, file) for file in ("old", name, "patch"))
        for path, content in ((old_path, old), (new_path, new)):
            with open(path, "wb") as f:
                f.write(content)
        if tool == "zstd":
            subprocess.run([CONFIG.zstd, "-qq", "-19", "--patch-from=" + old_path, new_path, "-o", patch_path],
                           check=True)
        else:
            printed = subprocess.run(program(CONFIG.publish, "delta", old_path, new_path, "-o", patch_path),
                                     check=True, stdout=subprocess.PIPE).stdout.decode().strip()
            self.assertEqual(printed, "%s.%08x.zst" % (name, crc32(old)))
        with open(patch_path, "rb") as f:
            return f.read()

    @staticmethod
    def older_release(content):
        """An older release of content: a stretch of it rewritten and its tail cut off."""
        old = bytearray(content[:-1000])
        for at in range(2000, min(2400, len(old))):
            old[at] ^= 0x5A
        return bytes(old)

    def test_delta_update_scenarios(self):
        """The delta-updates build fetches the patch published for the installed release and
        applies it; without one, or with one that does not decode, it fetches the whole file in
        the same run and shows nothing. The default build never asks for a patch."""
        if not CONFIG.delta_launcher:
            self.skipTest("no delta-updates build given (--delta-launcher)")
        old_product = self.older_release(self.product)
        old_library = self.older_release(self.library)
        product_patch_name = "corvane.exe.%08x.zst" % crc32(old_product)
        library_patch_name = "libmySQL.dll.%08x.zst" % crc32(old_library)
        patch = self.make_patch(old_product, self.product, "zstd")
        library_patch = self.make_patch(old_library, self.library, "zstd", "libmySQL.dll")
        corrupt = bytearray(patch)
        corrupt[len(corrupt) // 2] ^= 0x01
        corrupt = bytes(corrupt)
        lib = len(self.library)
        rows = [
            (Row("patch made by zstd applied", installed={"corvane.exe": old_product},
                 served={product_patch_name: patch}),
             dict(sizes=[lib, len(patch)], ftp=ftp_session("libmySQL.dll") + ftp_session(product_patch_name))),
            (Row("both files patched", installed={"corvane.exe": old_product, "libmySQL.dll": old_library},
                 served={product_patch_name: patch, library_patch_name: library_patch}),
             dict(sizes=[len(library_patch), len(patch)],
                  ftp=ftp_session(library_patch_name) + ftp_session(product_patch_name))),
            (Row("no patch published: whole file, no failure", installed={"corvane.exe": old_product}),
             dict(sizes=[lib, None, len(self.product)],
                  ftp=(ftp_session("libmySQL.dll") + ftp_session(product_patch_name)[:-2]
                       + ftp_session("corvane.exe")))),
            (Row("corrupt patch: whole file, no failure", installed={"corvane.exe": old_product},
                 served={product_patch_name: corrupt}),
             dict(sizes=[lib, len(corrupt), len(self.product)],
                  ftp=ftp_session("libmySQL.dll") + ftp_session(product_patch_name) + ftp_session("corvane.exe"))),
        ]
        if not CONFIG.wine:  # the Windows publisher carries the decoder alone
            publisher_patch = self.make_patch(old_product, self.product, "publish")
            rows.append(
                (Row("patch made by the publisher applied", installed={"corvane.exe": old_product},
                     served={product_patch_name: publisher_patch}),
                 dict(sizes=[lib, len(publisher_patch)],
                      ftp=ftp_session("libmySQL.dll") + ftp_session(product_patch_name))))
        for row, expected in rows:
            row.launcher = CONFIG.delta_launcher
            with self.subTest(row.name):
                outcome = self.run_launcher(row)
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, progress_lines(expected["sizes"]) + [self.exec_line(), "exit\t0"])
                self.assertEqual(outcome.ftp, expected["ftp"])
                self.assertEqual(self.installed("corvane.exe"), self.product)
                self.assertEqual(self.installed("libmySQL.dll"), self.library)
                self.assertEqual(sorted(os.listdir(os.path.join(CONFIG.install_dir, "temp"))),
                                 ["corvane.exe", "libmySQL.dll"], "no patch stays staged")

        # The default build, with the same patch published: today's exchange.
        outcome = self.run_launcher(Row("default build", installed={"corvane.exe": old_product},
                                        served={product_patch_name: patch}))
        self.assertEqual(outcome.ftp, ftp_session("libmySQL.dll") + ftp_session("corvane.exe"))
        self.assertEqual(self.installed("corvane.exe"), self.product)

    def test_broken_patch_leaves_the_whole_file_its_time(self):
        """A patch that never ends, or one declared past the delta cap, fails at once: one is cut
        at the size it declared, the other is never asked for. The whole product then comes in
        the same start, with no message, where such a patch used to take the file's whole
        transfer limit and leave the product for no start at all. The server sends at 1 MiB/s,
        well above the floor, so that a patch let run would take the file's whole transfer
        limit (10 s in the test build) rather than end at the largest file first."""
        if not CONFIG.delta_launcher:
            self.skipTest("no delta-updates build given (--delta-launcher)")
        old_product = self.older_release(self.product)
        product_patch_name = "corvane.exe.%08x.zst" % crc32(old_product)
        lib = len(self.library)
        rows = [
            ("declared at 4096 bytes, then without end", "4096",
             dict(sizes=[lib, 4096, len(self.product)],
                  ftp=ftp_session("libmySQL.dll") + ftp_session(product_patch_name) + ftp_session("corvane.exe"))),
            ("declared at 2 GiB: never asked for", "2147483647",
             dict(sizes=[lib, None, len(self.product)],
                  ftp=(ftp_session("libmySQL.dll") + ftp_session(product_patch_name)[:-2]
                       + ftp_session("corvane.exe")))),
        ]
        for name, declared, expected in rows:
            with self.subTest(name):
                outcome = self.run_launcher(Row(name, installed={"corvane.exe": old_product},
                                                served={product_patch_name: b"a broken patch"},
                                                ftp_options=["--endless-patches", declared, "--rate", "1048576"],
                                                launcher=CONFIG.delta_launcher))
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal,
                                 progress_lines(expected["sizes"]) + [self.exec_line(), "exit\t0"])
                self.assertEqual(outcome.ftp, expected["ftp"])
                self.assertEqual(self.installed("corvane.exe"), self.product)

    # -- resumed transfers and busy-server retries (the build with both on) ----------------------

    def test_cut_transfer_resumed_at_the_next_start(self):
        if not CONFIG.resilient_launcher:
            self.skipTest("no build with resume and retries given (--resilient-launcher)")
        product = b"MZ" + bytes(range(256)) * 4096  # 1 MiB and 2 bytes, many 32768-byte blocks
        cut = 400000
        whole = "2147483647"  # a cut past the file's end: whole, with the bytes sent logged
        served = dict(served={"corvane.exe": product}, launcher=CONFIG.resilient_launcher,
                      reply="#,%s,$%08X\r\n" % (self.product_reply_fields[1], crc32(product)))
        product_session = ftp_session("corvane.exe")
        first = self.run_launcher(Row("cut at the first start", no_install_dir=True,
                                      ftp_options=["--cut-at", whole + ",%d" % cut], **served))
        self.assertEqual(first.journal[-2:], [FAILURE_LINE, "exit\t0"])
        self.assertEqual(first.ftp, ftp_session("libmySQL.dll") + ["SENT %d" % len(self.library)]
                         + product_session + ["SENT %d" % cut])
        staged = self.staged("corvane.exe")
        self.assertTrue(0 < len(staged) <= cut, len(staged))
        self.assertEqual(staged, product[:len(staged)])
        self.assertIsNotNone(self.staged("corvane.exe.resume"), "the record beside the staged bytes")

        second = self.run_launcher(Row("resumed at the next start", keep_install=True,
                                       ftp_options=["--cut-at", whole + "," + whole], **served))
        self.assertNotIn(FAILURE_LINE, second.journal)
        self.assertEqual(second.journal[-2:], [self.exec_line(), "exit\t0"])
        self.assertEqual(second.ftp, ftp_session("libmySQL.dll") + ["SENT %d" % len(self.library)]
                         + product_session[:-2] + ["REST %d" % len(staged)] + product_session[-2:]
                         + ["SENT %d" % (len(product) - len(staged))])
        self.assertEqual(self.installed("corvane.exe"), product)
        self.assertEqual(self.installed("libmySQL.dll"), self.library)
        self.assertIsNone(self.staged("corvane.exe.resume"), "no record once the file is whole")
        self.assertLessEqual(cut + len(product) - len(staged), 1.05 * len(product), "product bytes sent in all")

    def test_large_product_cut_three_times_arrives_over_four_starts(self):
        if not CONFIG.resilient_launcher:
            self.skipTest("no build with resume and retries given (--resilient-launcher)")
        # 64 MiB whose data connection is cut at three points (fixed, as if at random), one at
        # each of the first three starts; the library comes whole each time, since nothing is
        # installed before both files are in.
        product = b"MZ" + bytes(range(251)) * (64 * 1024 * 1024 // 251)
        cuts = [9000000, 22000017, 20000000]
        whole = "2147483647"  # a cut past the file's end: whole, with the bytes sent logged
        served = dict(served={"corvane.exe": product}, launcher=CONFIG.resilient_launcher,
                      reply="#,%s,$%08X\r\n" % (self.product_reply_fields[1], crc32(product)))
        product_sent = []
        for start in range(4):
            # Each start has a server of its own: the library whole, the product cut or whole.
            cut = str(cuts[start]) if start < len(cuts) else whole
            outcome = self.run_launcher(Row("start %d of 4" % (start + 1), no_install_dir=start == 0,
                                            keep_install=start > 0, ftp_options=["--cut-at", whole + "," + cut],
                                            **served))
            product_part = outcome.ftp[outcome.ftp.index("SIZE corvane.exe"):]
            product_sent += [int(line.split()[1]) for line in product_part if line.startswith("SENT ")]
            restarts = [line for line in product_part if line.startswith("REST ")]
            # Each start goes on from exactly what the ones before it brought.
            self.assertEqual(restarts, ["REST %d" % sum(product_sent[:-1])] if start else [], outcome.ftp)
            if start < 3:
                self.assertEqual(outcome.journal[-2:], [FAILURE_LINE, "exit\t0"])
            else:
                self.assertNotIn(FAILURE_LINE, outcome.journal)
                self.assertEqual(outcome.journal[-2:], [self.exec_line(), "exit\t0"])
        self.assertEqual(product_sent[:3], cuts)
        self.assertTrue(self.installed("corvane.exe") == product, "the installed product is the published one")
        self.assertEqual(self.installed("libmySQL.dll"), self.library)
        self.assertLessEqual(sum(product_sent), 1.05 * len(product), "product bytes sent in all")

    def test_planted_links_and_pipes_at_staged_names(self):
        """A local user puts something other than the launcher's own file at a staged name of
        the build that resumes transfers, beside a record that names the release the reply
        names (so that the launcher would go on from it): a second name for a file outside the
        install folder, a symbolic link to one, or a pipe. The launcher takes none of them for
        its own: it removes the name, fetches the file whole, sends no REST, writes nothing
        outside the install folder, installs the update and starts the product."""
        if not CONFIG.resilient_launcher:
            self.skipTest("no build with resume and retries given (--resilient-launcher)")
        version, checksum = self.product_reply_fields[1], self.product_reply_fields[2]
        release = "product %d %s %s" % (len(version), version, checksum)
        record = b"corvane-resume 1\nrelease %s\nsize %d\n" % (release.encode("latin-1").hex().encode(),
                                                                len(self.product))
        # Outside the install folder, on the same file system (a hard link needs that).
        outside = os.path.join(os.path.dirname(CONFIG.install_dir), "outside-the-install-folder")
        outside_bytes = self.product[:len(self.product) // 2]  # what a cut transfer would have left

        def plant(kind, at_record=False):
            def prepare(install):
                staged = os.path.join(install, "temp", "corvane.exe")
                with open(outside, "wb") as f:
                    f.write(outside_bytes)
                with open(staged + ".resume", "wb") as f:
                    f.write(record)
                target = staged + ".resume" if at_record else staged
                if os.path.lexists(target):
                    os.remove(target)
                if kind == "hard link":
                    os.link(outside, target)
                elif kind == "symbolic link":
                    os.symlink(outside, target)
                else:
                    os.mkfifo(target)
                    if not at_record:
                        with open(staged + ".resume", "wb") as f:
                            f.write(record)
            return prepare

        rows = [("hard link at the staged product", plant("hard link")),
                ("symbolic link at the staged product", plant("symbolic link")),
                ("pipe at the staged product", plant("pipe")),
                ("pipe at the resume record", plant("pipe", at_record=True))]
        for name, prepare in rows:
            with self.subTest(name):
                if CONFIG.wine and "hard link" not in name:
                    # Wine shows a host's link to a file as the file itself, and a pipe as a file
                    # that an open waits on; Windows has neither at a path.
                    self.skipTest("Wine shows host links to files and pipes as files")
                outcome = self.run_launcher(Row(name, installed={"corvane.exe": b"MZ an older product"},
                                                launcher=CONFIG.resilient_launcher, prepare=prepare))
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, progress_lines([len(self.library), len(self.product)])
                                 + [self.exec_line(), "exit\t0"])
                self.assertEqual(outcome.ftp, ftp_session("libmySQL.dll") + ftp_session("corvane.exe"), "no REST")
                self.assertEqual(self.file(outside), outside_bytes, "nothing outside the install folder is written")
                self.assertEqual(self.installed("corvane.exe"), self.product)
                self.assertEqual(self.installed("libmySQL.dll"), self.library)
                staged = os.path.join(CONFIG.install_dir, "temp", "corvane.exe")
                self.assertTrue(os.path.isfile(staged) and not os.path.islink(staged))
                self.assertEqual(os.stat(staged).st_nlink, 1)
                self.assertFalse(os.path.lexists(staged + ".resume"), "no record once the file is whole")
        os.remove(outside)

    def test_staging_folder_changed_while_the_launcher_waits(self):
        """A local user who can write the install folder changes it while the launcher waits on
        the FTP server (which holds its answer meanwhile): the staging folder renamed away with
        a link to an outside folder put in its place, or a second name for an outside file put
        at the staged name once the launcher has cleared it. The launcher goes on in the folder
        it opened: nothing outside the install folder is written, read into it or deleted, both
        files are installed and the product starts."""
        outside = os.path.join(os.path.dirname(CONFIG.install_dir), "outside-the-install-folder")
        outside_files = {"libmySQL.dll": b"an outside library", "corvane.exe": b"an outside product"}

        def swap_staging_folder(install):
            os.rename(os.path.join(install, "temp"), os.path.join(install, "temp-renamed-away"))
            os.symlink(outside, os.path.join(install, "temp"))

        def link_at_staged_product(install):
            os.link(os.path.join(outside, "corvane.exe"), os.path.join(install, "temp", "corvane.exe"))

        rows = [("staging folder swapped for a link at the library's SIZE", "SIZE libmySQL.dll", swap_staging_folder),
                ("staging folder swapped for a link at the product's RETR", "RETR corvane.exe", swap_staging_folder),
                ("second name of an outside file at the staged product at its SIZE", "SIZE corvane.exe",
                 link_at_staged_product)]
        for name, command, action in rows:
            with self.subTest(name):
                if CONFIG.wine and action is swap_staging_folder:
                    # A rename from the host does not meet Windows' sharing rules; the file layer's
                    # contract test shows Windows refusing to rename a held folder.
                    self.skipTest("a host rename goes around Wine's sharing rules")
                shutil.rmtree(outside, ignore_errors=True)
                os.makedirs(outside)
                for file_name, content in outside_files.items():
                    with open(os.path.join(outside, file_name), "wb") as f:
                        f.write(content)
                outcome = self.run_launcher(Row(name, installed={"corvane.exe": b"MZ an older product"},
                                                hold=(command, action)))
                self.assertEqual(outcome.exit_code, 0)
                self.assertEqual(outcome.journal, progress_lines([len(self.library), len(self.product)])
                                 + [self.exec_line(), "exit\t0"])
                self.assertEqual(sorted(os.listdir(outside)), sorted(outside_files), "nothing made or deleted outside")
                for file_name, content in outside_files.items():
                    self.assertEqual(self.file(os.path.join(outside, file_name)), content,
                                     "nothing outside the install folder is written")
                self.assertEqual(self.installed("corvane.exe"), self.product, "not the outside product")
                self.assertEqual(self.installed("libmySQL.dll"), self.library, "not the outside library")
        shutil.rmtree(outside, ignore_errors=True)

    def test_every_route_of_a_file_shares_its_transfer_limit(self):
        """A file's patch, a copy gone on from its staged bytes and the whole file fetched again
        draw on one transfer limit. The build with every fetch option on, against a server that
        sends every file a little above the floor rate: the library's patch takes about 4 s and
        fails; the rest after its staged bytes comes in about 4 s and does not hold; the whole library, which never ends, then has what is left of the transfer limit
        (10 s in the test build) and fails when it runs out. The run ends well inside the worst
        case for two files (3 + 8 + 3 + 2 x 10 s) and within the run limit of 20 s, where a
        transfer limit for each route would take more than 20 s."""
        if not CONFIG.every_option_launcher:
            self.skipTest("no build with every fetch option given (--every-option-launcher)")
        size = 10000000  # the drip server's whole file
        staged = b"x" * (size - 6000)
        record = b"corvane-resume 1\nrelease %s\nsize %d\n" % (
            (b"library %d" % CONFIG.library_crc32).hex().encode(), size)

        def write_record(install):
            with open(os.path.join(install, "temp", "libmySQL.dll.resume"), "wb") as f:
                f.write(record)

        outcome = self.run_launcher(Row("patch, resumed, whole", drip="ftp-data-at-floor",
                                        launcher=CONFIG.every_option_launcher,
                                        installed={"corvane.exe": b"MZ an older product",
                                                   "libmySQL.dll": b"an older library"},
                                        staged={"libmySQL.dll": staged}, prepare=write_record))
        self.assertEqual(outcome.exit_code, 0)
        journal = outcome.journal
        patch_range = "progress\t0\t6000\t0"
        resumed_start = "progress\t0\t%d\t%d" % (size, len(staged))
        whole_start = "progress\t0\t%d\t0" % size
        for line in (patch_range, resumed_start, whole_start):
            self.assertIn(line, journal)
        self.assertLess(journal.index(patch_range), journal.index(resumed_start), "the patch came first")
        last_whole_start = len(journal) - 1 - journal[::-1].index(whole_start)
        self.assertLess(journal.index(resumed_start), last_whole_start, "the whole file came last")
        self.assertEqual(journal[-3:], [FAILURE_LINE, self.exec_line(), "exit\t0"])
        self.assertEqual(self.installed("libmySQL.dll"), b"an older library")

    def test_fleet_launcher_names_its_pc(self):
        """A launcher built with fleet reports makes an install id at its first start, keeps it in
        the install folder and names the PC by it in each update request; the kit answers the
        request as any other and records the PC as seen. The plain launcher's request is the
        plain one (the update rows)."""
        if not CONFIG.fleet_launcher:
            self.skipTest("no build with fleet reports given (--fleet-launcher)")
        first = self.run_launcher(Row("first start", launcher=CONFIG.fleet_launcher))
        id_file = os.path.join(CONFIG.install_dir, "corvane.id")
        install_id = self.file(id_file)
        self.assertIsNotNone(install_id)
        self.assertRegex(install_id.decode("latin-1"), r"\A[A-Za-z0-9_-]{21}[AQgw]\Z")
        request = "GET /external/update.php?sistema=M&i=" + install_id.decode("latin-1")
        self.assertEqual(first.exit_code, 0)
        self.assertEqual(first.http[0], request)
        self.assertEqual(self.installed("corvane.exe"), self.product)
        again = self.run_launcher(Row("next start", launcher=CONFIG.fleet_launcher, keep_install=True))
        self.assertEqual(again.http[0], request, "the same id at the next start")
        self.assertEqual(self.file(id_file), install_id)
        # The kit's default store: an SQLite file beside its settings file.
        with contextlib.closing(sqlite3.connect(os.path.join(again.run_dir, "corvane-fleet.sqlite"))) as db:
            seen = db.execute("SELECT id, offered_version FROM pcs").fetchall()
        self.assertEqual(seen, [(install_id.decode("latin-1"), self.product_reply_fields[1])])

    def test_fleet_launcher_reports_each_start(self):
        """A launcher built with fleet reports tells the kit what each start did, after its
        update phase and before its clock request; a report the kit could not keep is kept and
        goes out at the next start, after that start's own, with its age. The fleet page shows
        each outcome. On the kit's SQLite store, and on a MariaDB of the test's own where
        Debian's server is installed."""
        if not CONFIG.fleet_launcher:
            self.skipTest("no build with fleet reports given (--fleet-launcher)")
        stores = [("sqlite", lambda: contextlib.nullcontext(None))]
        if shutil.which("mariadbd"):
            stores.append(("mariadb", fleet_support.MariaDB))
        for store, database_of in stores:
            with self.subTest(store=store), database_of() as mariadb:
                self.fleet_reports_on(mariadb)

    def fleet_reports_on(self, mariadb):
        folder = tempfile.mkdtemp(dir=self.work)
        if mariadb is None:
            store = {"fleet_dsn": "sqlite:" + os.path.join(folder, "fleet.sqlite")}
        else:
            store = {"fleet_dsn": mariadb.dsn, "fleet_user": "root"}  # root has no password there
        # A store the kit cannot open: report.php answers 503.
        unavailable = {"fleet_dsn": "sqlite:" + os.path.join(folder, "missing", "fleet.sqlite")}
        launcher = CONFIG.fleet_launcher

        updated = self.run_launcher(Row("first start", launcher=launcher, fleet=store))
        self.assertEqual(updated.exit_code, 0)
        requests = [line.split("?")[0] for line in updated.http]
        self.assertEqual(requests, ["GET /external/update.php", "POST /external/report.php",
                                    "GET /external/relogio.php"], "the report between the phases")
        current = self.run_launcher(Row("nothing to do", launcher=launcher, keep_install=True,
                                        fleet=unavailable))
        self.assertEqual(current.exit_code, 0)
        self.assertIn("POST /external/report.php", current.http)
        kept = [name for name in os.listdir(os.path.join(CONFIG.install_dir, "temp")) if name.startswith("report-")]
        self.assertEqual(len(kept), 1, "the report the kit did not take is kept")
        time.sleep(1.1)  # so that the kept report is at least a second old when it goes out
        failed = self.run_launcher(Row("FTP server down", launcher=launcher, keep_install=True, ftp_up=False,
                                       reply="#,9.9.9.9,%d\r\n" % crc32(self.product), fleet=store))
        self.assertEqual(failed.http.count("POST /external/report.php"), 2, "its own report, then the kept one")
        self.assertEqual([n for n in os.listdir(os.path.join(CONFIG.install_dir, "temp")) if n.startswith("report-")],
                         [])

        install_id = self.file(os.path.join(CONFIG.install_dir, "corvane.id")).decode("latin-1")
        version = self.product_reply_fields[1]
        query = ("SELECT install_id, from_version, to_version, result, stage, code, route, age > 0"
                 " FROM reports ORDER BY result")
        if mariadb is None:
            with contextlib.closing(sqlite3.connect(store["fleet_dsn"][len("sqlite:"):])) as db:
                reports = db.execute(query).fetchall()
        else:
            reports = [tuple(int(v) if v in ("0", "1") else v for v in row) for row in mariadb.rows(query)]
        self.assertEqual(reports, [
            (install_id, version, version, "current", "", "", "", 1),
            (install_id, version, "9.9.9.9", "failed", "library", "refused", "whole", 0),
            (install_id, "", version, "updated", "", "", "whole,whole", 0),
        ])
        page = self.fleet_page(updated.run_dir, store)
        self.assertIn("<td>%s</td><td class=\"n\">1</td><td>100.0%%</td>" % version, page, "the version installed")
        self.assertIn("<td>failed</td><td>library</td><td>refused</td><td class=\"n\">1</td>", page, "the failure")

    def test_fleet_launcher_takes_the_release_folder_its_reply_names(self):
        """A reply naming a release folder has the fleet launcher fetch that release's files from
        updates/<folder>/ on the FTP server, while updates/ itself holds another release; a folder
        item that names no folder makes the reply none: nothing fetched, no failure."""
        if not CONFIG.fleet_launcher:
            self.skipTest("no build with fleet reports given (--fleet-launcher)")
        older = b"MZ an older release still offered in updates/"
        release = {"2.0-b/corvane.exe": self.product, "2.0-b/libmySQL.dll": self.library}
        reply = self.reply.rstrip("\r\n") + ",,,2.0-b\r\n"
        outcome = self.run_launcher(Row("release folder", launcher=CONFIG.fleet_launcher, reply=reply,
                                        served=dict(release, **{"corvane.exe": older})))
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(outcome.ftp, ftp_session("2.0-b/libmySQL.dll") + ftp_session("2.0-b/corvane.exe"))
        self.assertEqual(self.installed("corvane.exe"), self.product)
        self.assertEqual(self.installed("libmySQL.dll"), self.library)
        for item in ("..", "a/b", "%2e%2e", "x" * 65, '""'):
            with self.subTest(item):
                refused = self.run_launcher(Row("folder " + item, launcher=CONFIG.fleet_launcher,
                                                installed={"corvane.exe": older},
                                                reply=self.reply.rstrip("\r\n") + ",,," + item + "\r\n"))
                self.assertEqual(refused.exit_code, 0)
                self.assertEqual(refused.ftp, [], "nothing fetched")
                self.assertEqual(refused.journal, [self.exec_line(), "exit\t0"], "no failure")
                self.assertEqual(self.installed("corvane.exe"), older)

    def fleet_page(self, run_dir, store):
        """The fleet page as the kit serves it to this machine, over the store of those settings."""
        config = os.path.join(run_dir, "page.ini")
        with open(config, "w") as f:
            f.writelines('%s = "%s"\n' % item for item in store.items())
        log = os.path.join(run_dir, "page.log")
        kit, port = start_reference_service(log, dict(os.environ, CORVANE_SERVICE_CONFIG=config))
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/fleet/" % port, timeout=10) as answer:
                return answer.read().decode("utf-8")
        finally:
            stop(kit)

    def test_busy_server_ridden_out(self):
        if not CONFIG.resilient_launcher:
            self.skipTest("no build with resume and retries given (--resilient-launcher)")
        # Room for four sockets, the server's listener among them: with three held, the launcher
        # is turned away until they are gone. Once they are, each of its sessions (one at a
        # time, with its data connection) fits with a socket to spare for the last one closing.
        outcome = self.run_launcher(Row("full server at first", no_install_dir=True,
                                        launcher=CONFIG.resilient_launcher,
                                        ftp_options=["--max-cons", "4"], held_ftp_connections=3))
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(outcome.journal, progress_lines([len(self.library), len(self.product)])
                         + [self.exec_line(), "exit\t0"])
        self.assertEqual(outcome.ftp, ["CONNECT"] * 3 + ["BUSY"] + ftp_session("libmySQL.dll")
                         + ftp_session("corvane.exe"))
        self.assertEqual(self.installed("corvane.exe"), self.product)
        self.assertEqual(self.installed("libmySQL.dll"), self.library)

    # -- window scenarios -------------------------------------------------------------------------

    def test_window_closed_before_the_first_tick(self):
        outcome = self.run_launcher(Row("closed before the first tick", no_install_dir=True,
                                        close_before_tick=True))
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(outcome.journal, ["exit\t0"])
        self.assertEqual(outcome.http, [])
        self.assertEqual(outcome.ftp, [])
        self.assertFalse(os.path.exists(CONFIG.install_dir), "no folder is created")

    def test_no_product_and_no_failure_keeps_the_window_open(self):
        outcome = self.run_launcher(Row("no product, no failure", no_install_dir=True, reply="#!,1.0,0",
                                        stays_open=True))
        self.assertTrue(outcome.still_open, "the window stays open after the run")
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(outcome.journal, ["exit\t0"])
        self.assertTrue(os.path.isdir(os.path.join(CONFIG.install_dir, "temp")))

    # -- the launcher as shipped --------------------------------------------------------------------

    def product_start_note(self):
        """What the product wrote when it was started (corvane-started.txt beside it), or
        None when it did not start within the run limit."""
        note = os.path.join(CONFIG.install_dir, "corvane-started.txt")
        deadline = time.monotonic() + RUN_LIMIT
        while not os.path.exists(note) and time.monotonic() < deadline:
            time.sleep(0.1)
        return self.read_text(note) if os.path.exists(note) else None

    def test_product_started_for_real_maximised(self):
        """The launcher without test hooks starts the installed product through the real Wine
        (on Linux the Wine of this machine, first on PATH; under Wine, WinExec itself): the
        product runs with show state 3. Started through Wine's start command on Linux it runs
        in its own folder; started by WinExec it runs in the launcher's."""
        if not CONFIG.shipped_launcher:
            self.skipTest("no launcher without test hooks given (--shipped-launcher)")
        # The clock service answers the exact time: the clock phase leaves the clock alone.
        outcome = self.run_launcher(Row("started for real", installed={"corvane.exe": None},
                                        staged={"corvane.exe": None}, launcher=CONFIG.shipped_launcher))
        self.assertEqual(outcome.exit_code, 0)
        self.assertEqual(outcome.journal, [], "a launcher without test hooks writes no journal")
        self.assertEqual(outcome.http, ["GET /external/update.php?sistema=M", "GET /external/relogio.php"])
        self.assertEqual(outcome.ftp, [])
        note = self.product_start_note()
        self.assertIsNotNone(note, "the product did not start")
        self.assertIn("show state 3,", note, "the product started maximised")
        folder = outcome.run_dir if CONFIG.wine else CONFIG.install_dir
        self.assertIn('folder "Z:%s"' % folder.replace("/", "\\"), note)

    # -- clock scenarios --------------------------------------------------------------------------

    def test_clock_scenarios(self):
        formats = {
            "pt_BR.UTF-8": ("d/m/Y", "H:i:s", "%d/%m/%Y"),
            "en_US.UTF-8": ("m/d/Y", "h:i:s A", "%m/%d/%Y"),
        }
        for locale, (date_format, time_format, strftime_date) in formats.items():
            now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
            # The cases are reckoned from now; a run that crossed midnight would see another day
            # than they were reckoned for, so a run about to cross it waits until it has.
            to_midnight = (datetime.datetime.combine(now.date() + datetime.timedelta(days=1), datetime.time())
                           - now).total_seconds()
            if to_midnight < 10 * RUN_LIMIT:  # more than one locale's runs may take
                time.sleep(to_midnight + 1)
                now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
            yesterday = now - datetime.timedelta(days=1)
            four_ahead = now + datetime.timedelta(minutes=4)
            eleven_behind = now - datetime.timedelta(minutes=11)
            midnight = yesterday.replace(hour=0, minute=0, second=0)
            # Another day at a fixed morning and afternoon hour, so that each run reads both halves
            # of a 12-hour clock whatever the hour it runs at.
            morning = yesterday.replace(hour=1, minute=8, second=23)
            afternoon = yesterday.replace(hour=13, minute=8, second=23)
            cases = [
                ("another day", {"clock_fixed": yesterday.isoformat(" ")}, [setclock_line(yesterday)]),
                ("another day, morning", {"clock_fixed": morning.isoformat(" ")}, [setclock_line(morning)]),
                ("another day, afternoon", {"clock_fixed": afternoon.isoformat(" ")}, [setclock_line(afternoon)]),
                # Four minutes off is left alone unless the server's date is another day.
                ("four minutes off", {"clock_fixed": four_ahead.isoformat(" ")},
                 [setclock_line(four_ahead)] if four_ahead.date() != now.date() else []),
                ("eleven minutes off", {"clock_fixed": eleven_behind.isoformat(" ")},
                 [setclock_line(eleven_behind)]),
                ("marker alone", {"clock_body": "#"}, []),
                ("date without time", {"clock_body": "#," + yesterday.strftime(strftime_date)},
                 [setclock_line(midnight)]),
            ]
            for name, clock, setclock in cases:
                clock = dict(clock, clock_date_format=date_format, clock_time_format=time_format)
                with self.subTest(locale=locale, case=name):
                    outcome = self.run_launcher(Row(name, installed={"corvane.exe": None},
                                                    staged={"corvane.exe": None}, clock=clock, locale=locale))
                    self.assertEqual(outcome.journal, setclock + [self.exec_line(), "exit\t0"])
                    self.assertEqual(outcome.ftp, [])


def parse_config(argv):
    """The options above; gives them and the arguments left for unittest."""
    parser = argparse.ArgumentParser()
    for option in ("launcher", "publish", "xclose", "product", "install-dir", "settings-file"):
        parser.add_argument("--" + option, required=True)
    # The build's CORVANE_LIBRARY_CRC32: 0x-prefixed hexadecimal or decimal.
    parser.add_argument("--library-crc32", type=lambda text: int(text, 0), required=True)
    parser.add_argument("--http-port", type=int, required=True)
    parser.add_argument("--ftp-port", type=int, required=True)
    parser.add_argument("--wine")
    parser.add_argument("--launcher-install-dir")
    parser.add_argument("--shipped-launcher")
    parser.add_argument("--signed-launcher")
    parser.add_argument("--resilient-launcher")
    parser.add_argument("--every-option-launcher")
    parser.add_argument("--fleet-launcher")
    parser.add_argument("--minisign")
    parser.add_argument("--secret-key")
    parser.add_argument("--authenticated-launcher")
    parser.add_argument("--service-secret-key")
    parser.add_argument("--delta-launcher")
    parser.add_argument("--zstd")
    return parser.parse_known_args(argv)


def main():
    global CONFIG
    CONFIG, rest = parse_config(sys.argv[1:])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
