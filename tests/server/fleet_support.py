"""What the fleet report tests and the fleet benchmark share: the service kit under PHP's built-in
server with settings of their own, a report's body, a MariaDB server of their own in a temporary
folder, and the colours of a PNG."""
import hashlib
import http.client
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "testbed"))
from reference_service import start_reference_service, stop  # noqa: E402

INSTALL_ID = "AbCdEfGhIjKlMnOpQrSt_-"
FIELDS = ("i", "from", "to", "result", "stage", "code", "bytes", "route", "ms", "age")


def install_id(number):
    """A well-formed install id of its own for each number."""
    return ("pc%020d" % number)[:22]


def report_fields(**changes):
    """A valid report's fields, in the launcher's order, with CHANGES (raw bytes or text, None to
    leave a field out)."""
    fields = {"i": INSTALL_ID, "from": "1.0", "to": "2.0", "result": "updated", "stage": "", "code": "",
              "bytes": "1000", "route": "whole,whole", "ms": "250", "age": "0"}
    fields.update(changes)
    return [(name, value) for name, value in fields.items() if value is not None]


def report_body(**changes):
    """The form body of report_fields(**CHANGES), percent-encoded as the launcher sends it."""
    return urllib.parse.urlencode(report_fields(**changes)).encode()


class Kit:
    """The service kit (server/public) under `php -S` on loopback, its settings in an INI of a
    folder of its own (self.folder), and ENV given to the server process as well. With REPLY,
    the update reply file holds it."""

    def __init__(self, settings, env=None, root=None, reply=None):
        self.folder = tempfile.mkdtemp(prefix="corvane-fleet-")
        self.config = os.path.join(self.folder, "service.ini")
        if reply is not None:
            settings = dict(settings, update_reply_file=os.path.join(self.folder, "reply"))
            with open(settings["update_reply_file"], "wb") as f:
                f.write(reply)
        with open(self.config, "w") as f:
            f.writelines('%s = "%s"\n' % item for item in settings.items())
        server_env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        server_env.update(env or {}, CORVANE_SERVICE_CONFIG=self.config)
        try:
            self.process, self.port = start_reference_service(os.path.join(self.folder, "php.log"), server_env,
                                                              **({"root": root} if root else {}))
        except BaseException:
            shutil.rmtree(self.folder)
            raise

    @property
    def database(self):
        """The default SQLite file: beside the settings file."""
        return os.path.join(self.folder, "corvane-fleet.sqlite")

    def request(self, method, target, body=None, headers=None, source="127.0.0.1"):
        """Status, headers (a Message) and body of one request, from the SOURCE address."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30, source_address=(source, 0))
        try:
            connection.request(method, target, body=body, headers=headers or {})
            answer = connection.getresponse()
            return answer.status, answer.headers, answer.read()
        finally:
            connection.close()

    def report(self, body):
        """Posts BODY (bytes) to report.php; its status."""
        return self.request("POST", "/external/report.php", body,
                            {"Content-Type": "application/x-www-form-urlencoded"})[0]

    def close(self):
        # With PHP_CLI_SERVER_WORKERS the server's workers are its children, and outlive it
        # when it is terminated: they are ended by their ids, found before it goes.
        workers = child_processes(self.process.pid)
        stop(self.process)
        end_processes(workers)
        shutil.rmtree(self.folder)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def child_processes(parent):
    """The ids of PARENT's child processes, from /proc."""
    children = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                # pid (name) state ppid ...: the name may hold blanks, so read after its ")".
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == parent:
            children.append(int(entry))
    return children


def end_processes(pids, limit=5.0):
    """Terminates each of PIDS that is still there, and kills those left after LIMIT seconds."""
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, signal_number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            pids = [pid for pid in pids if os.path.exists("/proc/%d" % pid) and not zombie(pid)]
            if not pids:
                return
            time.sleep(0.05)


def zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return False


def post_concurrently(kit, bodies, clients=8):
    """Posts BODIES to report.php from CLIENTS threads at once; their statuses, in order."""
    statuses = [None] * len(bodies)

    def post(first):
        for n in range(first, len(bodies), clients):
            statuses[n] = kit.report(bodies[n])

    threads = [threading.Thread(target=post, args=(c,)) for c in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return statuses


class MariaDB:
    """Debian's MariaDB server, started from a datadir made in a temporary folder, listening on
    a socket in that folder alone (no TCP port), with a database "fleet" and its user. Run as
    root it is told to stay root (mariadbd refuses root otherwise)."""

    USER = "fleet"
    PASSWORD = "fleet pass 'quoted\""

    def __init__(self, limit=60.0):
        self.folder = tempfile.mkdtemp(prefix="corvane-mariadb-")
        self.socket = os.path.join(self.folder, "mysqld.sock")
        self.process = None
        data = os.path.join(self.folder, "data")
        as_root = ["--user=root"] if os.geteuid() == 0 else []
        try:
            subprocess.run(["mariadb-install-db", "--no-defaults", "--datadir=" + data, "--skip-test-db",
                            "--auth-root-authentication-method=normal"] + as_root,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=limit)
            self.log = open(os.path.join(self.folder, "mariadbd.log"), "wb")
            self.process = subprocess.Popen(
                ["mariadbd", "--no-defaults", "--datadir=" + data, "--socket=" + self.socket, "--skip-networking",
                 "--pid-file=" + os.path.join(self.folder, "mariadbd.pid"), "--skip-log-bin",
                 "--innodb-buffer-pool-size=256M"] + as_root,
                stdout=self.log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + limit
            while self.sql("SELECT 1", check=False).returncode != 0:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("mariadbd did not start: see " + self.log.name)
                time.sleep(0.1)
            self.sql("CREATE DATABASE fleet; CREATE USER 'fleet'@'localhost' IDENTIFIED BY %s;"
                     " GRANT ALL ON fleet.* TO 'fleet'@'localhost';" % self.quoted(self.PASSWORD))
        except BaseException:
            self.close()
            raise

    @staticmethod
    def quoted(text):
        return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"

    @property
    def dsn(self):
        return "mysql:unix_socket=%s;dbname=fleet" % self.socket

    def sql(self, statements, check=True, database=None, local=False):
        """Runs STATEMENTS as root through the mariadb client (LOCAL: which may send files of
        this machine); its completed process (rows in stdout, tab-separated, without column
        names)."""
        run = subprocess.run(["mariadb", "--no-defaults", "--socket=" + self.socket, "-u", "root", "--batch",
                              "--skip-column-names", "--raw"] + (["--local-infile=1"] if local else [])
                             + ([database] if database else []),
                             input=statements.encode(), capture_output=True, timeout=120)
        if check and run.returncode != 0:
            raise RuntimeError(run.stderr.decode(errors="replace"))
        return run

    def rows(self, query):
        return [line.split("\t") for line in self.sql(query, database="fleet").stdout.decode().splitlines()]

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def png_pixels(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG without interlacing, as
    Chromium writes its screenshots."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    offset, idat = 8, b""
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        chunk = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b"IDAT":
            idat += chunk
        offset += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up, up_left = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - up_left
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def release_place(folder, install_id_text):
    """A PC's place for a release, worked out apart from the kit: the first 4 bytes of SHA-256
    over the folder's name and the install id, big-endian, modulo 10000."""
    digest = hashlib.sha256((folder + install_id_text).encode()).digest()
    return int.from_bytes(digest[:4], "big") % 10000


def lay_out_release(releases_dir, folder, version):
    """A release folder as `corvane-publish release` lays it out, as far as update.php reads it:
    its reply, naming the folder as its sixth item. Returns the reply's bytes."""
    product, library = hashlib.sha256(b"product " + version).hexdigest(), hashlib.sha256(b"library").hexdigest()
    reply = b"#,%s,$%08X,%s,%s,%s\r\n" % (version, zlib.crc32(version), product.encode(), library.encode(),
                                         folder.encode())
    os.makedirs(os.path.join(releases_dir, folder), exist_ok=True)
    with open(os.path.join(releases_dir, folder, "reply"), "wb") as f:
        f.write(reply)
    return reply
