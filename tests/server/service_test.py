#!/usr/bin/python3
"""The reference update service (server/) under PHP's built-in server on a free loopback port:
the update reply served byte for byte, the clock reply in its configured format, zone, offset
and override, and the refusals the launcher must see as failures. With a secret key file named,
every reply is signed: the signatures verify in the launcher's own check (corvane-publish
check-service-reply, given as the first argument) and match those of an independent signer
(python3-nacl) reading the same key file made by the stock minisign.

    service_test.py CORVANE-PUBLISH [unittest arguments]"""
import base64
import datetime
import hashlib
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "testbed"))
import service_signer  # noqa: E402
import reference_service  # noqa: E402
from reference_service import start_reference_service, stop  # noqa: E402

PUBLISH = None


class Service:
    def __init__(self, settings, root=None, config_in_root=False):
        """The service with these settings in an INI outside the document root (inside ROOT,
        a document root of the test's own, with config_in_root)."""
        self.folder = tempfile.TemporaryDirectory()
        config = os.path.join(root if config_in_root else self.folder.name, "service.ini")
        with open(config, "w") as f:
            for key, value in settings.items():
                f.write('%s = "%s"\n' % (key, value))
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        env["CORVANE_SERVICE_CONFIG"] = config
        try:
            self.process, self.port = start_reference_service(os.path.join(self.folder.name, "php.log"), env,
                                                              **({"root": root} if root else {}))
        except BaseException:
            self.folder.cleanup()
            raise

    def get(self, target):
        status, _, body = self.get_with_headers(target)
        return status, body

    def get_with_headers(self, target):
        """Status, the values of every X-Corvane-Signature header, and the body."""
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, target), timeout=10) as reply:
                return reply.status, reply.headers.get_all(SIGNATURE_HEADER) or [], reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.headers.get_all(SIGNATURE_HEADER) or [], error.read()

    def close(self):
        stop(self.process)
        self.folder.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


SIGNATURE_HEADER = service_signer.HEADER


class DocumentRootTest(unittest.TestCase):
    """The kit's document root holds the scripts alone: its settings, their file and the shared
    script lie beside it, and none of them is served."""

    def test_nothing_but_the_scripts_is_served(self):
        with Service({"clock_fixed": "2024-03-25 14:07:33", "clock_timezone": "UTC"}) as service:
            self.assertEqual(service.get("/external/relogio.php"), (200, b"#,25/03/2024,14:07:33"))
            for target in ("/corvane-service.ini", "/service_config.php", "/../service_config.php",
                           "/public/external/update.php"):
                with self.subTest(target):
                    self.assertEqual(service.get(target)[0], 404)

    def test_a_settings_file_inside_the_document_root_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            # The scripts themselves, linked into a root of the test's own, read the shared
            # script from beside the kit's root (PHP resolves the link for __DIR__).
            os.symlink(os.path.join(reference_service.SERVER_ROOT, "external"), os.path.join(root, "external"))
            with Service({"update_reply_file": "/nonexistent"}, root=root, config_in_root=True) as service:
                status, body = service.get("/external/update.php?sistema=M")
                self.assertEqual(status, 500)
                self.assertIn(b"settings file lies inside the web server's document root", body)
                self.assertEqual(service.get("/service.ini")[0], 200, "the very reason it is refused")



class NginxDocumentRootTest(unittest.TestCase):
    """Under the guide's nginx line, `root .../server/public;`, nothing beside the root is served:
    the settings file and the shared scripts answer 404 (or 400 for a way out of the root), while
    a file inside the root is served, which shows the root is the one named. nginx as Debian ships
    it, on a free loopback port, serving files only (the scripts would go to PHP)."""

    def test_the_settings_beside_the_root_are_never_served(self):
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        if not os.path.exists(nginx):
            self.skipTest("no nginx")
        with tempfile.TemporaryDirectory() as work:
            os.chmod(work, 0o755)
            kit = os.path.join(work, "server")
            shutil.copytree(os.path.join(SOURCE_ROOT, "server"), kit)
            with open(os.path.join(kit, "corvane-service.ini"), "w") as f:
                f.write('update_reply_file = "/srv/corvane/reply"\n')
            for folder, _, names in os.walk(work):
                os.chmod(folder, 0o755)
                for name in names:
                    os.chmod(os.path.join(folder, name), 0o644)
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
            config = os.path.join(work, "nginx.conf")
            with open(config, "w") as f:
                f.write("daemon off; pid %(w)s/nginx.pid; error_log %(w)s/error.log;\n"
                        "events { worker_connections 16; }\n"
                        "http { access_log off; client_body_temp_path %(w)s/body;\n"
                        "  server { listen 127.0.0.1:%(p)d; root %(k)s/public; } }\n" % dict(w=work, p=port, k=kit))
            process = subprocess.Popen([nginx, "-c", config, "-p", work], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            try:
                status = lambda target: raw_status(port, target)  # noqa: E731
                self.assertEqual(status("/external/relogio.php"), 200, "a file inside the root")
                for target in ("/corvane-service.ini", "/service_config.php", "/fleet_store.php",
                               "/server/corvane-service.ini", "/public/external/update.php"):
                    with self.subTest(target):
                        self.assertEqual(status(target), 404)
                self.assertIn(status("/../corvane-service.ini"), (400, 404))
            finally:
                stop(process)


def raw_status(port, target):
    """The status code of GET target, sent as it is (no client tidies the path); the server is
    given 10 s to start listening."""
    deadline = time.monotonic() + 10
    while True:
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=10)
            break
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)
    with connection:
        connection.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % target.encode())
        head = connection.recv(64)
    return int(head.split(b" ")[1])


class UpdateReplyTest(unittest.TestCase):
    def test_published_reply_is_served_byte_for_byte(self):
        with tempfile.NamedTemporaryFile(delete=False) as f:
            f.write(b'#,"1.0 beta \xe9",$88931263\r\n')
        try:
            with Service({"update_reply_file": f.name}) as service:
                self.assertEqual(service.get("/external/update.php?sistema=M"),
                                 (200, b'#,"1.0 beta \xe9",$88931263\r\n'))
                self.assertEqual(service.get("/external/update.php?sistema=X")[0], 404)
                self.assertEqual(service.get("/external/update.php")[0], 404)
        finally:
            os.unlink(f.name)

    def test_nothing_published_is_an_error_reply(self):
        with Service({"update_reply_file": "/nonexistent/reply"}) as service:
            self.assertEqual(service.get("/external/update.php?sistema=M")[0], 503)


class ClockReplyTest(unittest.TestCase):
    def test_formats_zone_offset_and_override(self):
        rows = [
            ({"clock_fixed": "2024-03-25 14:07:33", "clock_timezone": "UTC"}, b"#,25/03/2024,14:07:33"),
            ({"clock_fixed": "2024-03-25 14:07:33", "clock_timezone": "UTC", "clock_date_format": "m/d/Y",
              "clock_time_format": "h:i:s A"}, b'#,03/25/2024,"02:07:33 PM"'),
            ({"clock_fixed": "2024-12-14 23:58:00", "clock_timezone": "UTC", "clock_offset_seconds": "300"},
             b"#,15/12/2024,00:03:00"),
            ({"clock_fixed": "2024-03-25 00:05:00", "clock_timezone": "America/Sao_Paulo",
              "clock_offset_seconds": "-600"}, b"#,24/03/2024,23:55:00"),
            ({"clock_body": "#"}, b"#"),
        ]
        for settings, body in rows:
            with self.subTest(settings), Service(settings) as service:
                self.assertEqual(service.get("/external/relogio.php"), (200, body))

    def test_current_time_in_the_zone(self):
        with Service({"clock_timezone": "UTC", "clock_date_format": "Y-m-d", "clock_time_format": "H:i:s"}) as service:
            before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
            status, body = service.get("/external/relogio.php")
            after = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        self.assertEqual(status, 200)
        marker, date, clock = body.decode().split(",")
        self.assertEqual(marker, "#")
        answered = datetime.datetime.fromisoformat(date + " " + clock)
        self.assertTrue(before <= answered <= after, (before, answered, after))

    def test_unknown_zone_is_an_error_reply(self):
        with Service({"clock_timezone": "Nowhere/Atlantis"}) as service:
            self.assertEqual(service.get("/external/relogio.php")[0], 500)


def nonce_text(fill):
    return base64.urlsafe_b64encode(bytes([fill]) * 32).rstrip(b"=").decode()


class MinisignKeyFiles:
    """Key pairs made by the stock minisign without a password (-W), in a folder of their own
    outside the web root, and the secret key file's fields."""

    def __init__(self, folder):
        self.folder = folder

    def make(self, name):
        subprocess.run(["minisign", "-G", "-W", "-p", self.path(name + ".pub"), "-s", self.path(name + ".key")],
                       check=True, stdout=subprocess.DEVNULL)
        return self.path(name + ".key")

    def path(self, name):
        return os.path.join(self.folder, name)

    def fields(self, name):
        with open(self.path(name + ".key")) as f:
            comment, line = f.read().splitlines()[:2]
        return comment, bytearray(base64.b64decode(line))

    def write(self, name, comment, blob):
        with open(self.path(name + ".key"), "w") as f:
            f.write(comment + "\n" + base64.b64encode(bytes(blob)).decode() + "\n")
        return self.path(name + ".key")


def independent_signature(key_file, target, body):
    """The X-Corvane-Signature value, made with python3-nacl from the minisign secret key file."""
    return service_signer.signature_value(key_file, target, body)


def launcher_check(public_key_file, target, body, value):
    """corvane-publish check-service-reply: exit status and what it said."""
    with tempfile.NamedTemporaryFile(delete=False) as f:
        f.write(body)
    try:
        run = subprocess.run([PUBLISH, "check-service-reply", public_key_file, target, f.name, value],
                             capture_output=True, text=True)
    finally:
        os.unlink(f.name)
    return run.returncode, run.stdout + run.stderr


class SignedReplyTest(unittest.TestCase):
    UPDATE_BODY = b'#,"1.0 beta \xe9",$88931263,' + b"ab" * 32 + b"," + b"CD" * 32 + b"\r\n"

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.keys = MinisignKeyFiles(self.folder.name)
        self.key = self.keys.make("service")
        self.public_key = self.keys.path("service.pub")
        self.reply_file = self.keys.path("reply")
        with open(self.reply_file, "wb") as f:
            f.write(self.UPDATE_BODY)

    def tearDown(self):
        self.folder.cleanup()

    def service(self, key_file, **settings):
        settings = dict({"update_reply_file": self.reply_file, "clock_fixed": "2024-03-25 14:07:33",
                         "clock_timezone": "UTC"}, **settings)
        if key_file is not None:
            settings["service_secret_key_file"] = key_file
        return Service(settings)

    def test_every_reply_is_signed_over_its_target_and_verifies_in_the_launchers_check(self):
        rows = [
            ("/external/update.php?sistema=M&n=" + nonce_text(1), 200, self.UPDATE_BODY),
            ("/external/relogio.php?n=" + nonce_text(2), 200, b"#,25/03/2024,14:07:33"),
            ("/external/update.php?sistema=X&n=" + nonce_text(3), 404, b"unknown system\n"),
            ("/external/relogio.php?n=" + nonce_text(4) + "&x=%41%2f", 200, b"#,25/03/2024,14:07:33"),
        ]
        with self.service(self.key) as service:
            for target, status, body in rows:
                with self.subTest(target):
                    got_status, signatures, got_body = service.get_with_headers(target)
                    self.assertEqual((got_status, got_body), (status, body))
                    self.assertEqual(len(signatures), 1, signatures)
                    self.assertEqual(signatures[0], independent_signature(self.key, target, body))
                    code, said = launcher_check(self.public_key, target, body, signatures[0])
                    self.assertEqual(code, 0, said)

    def test_error_replies_are_signed_too(self):
        os.unlink(self.reply_file)
        update_target = "/external/update.php?sistema=M&n=" + nonce_text(5)
        clock_target = "/external/relogio.php?n=" + nonce_text(5)
        with self.service(self.key, clock_timezone="Nowhere/Atlantis") as service:
            for target, status, body in ((update_target, 503, b"no update published\n"),
                                         (clock_target, 500, b"clock misconfigured\n")):
                got_status, signatures, got_body = service.get_with_headers(target)
                self.assertEqual((got_status, got_body), (status, body))
                self.assertEqual(len(signatures), 1, signatures)
                code, said = launcher_check(self.public_key, target, body, signatures[0])
                self.assertEqual(code, 0, said)

    def test_independent_signer_verifies_in_the_launchers_check(self):
        target = "/external/update.php?sistema=M&n=" + nonce_text(6)
        value = independent_signature(self.key, target, self.UPDATE_BODY)
        code, said = launcher_check(self.public_key, target, self.UPDATE_BODY, value)
        self.assertEqual(code, 0, said)

    def test_tampered_replies_are_refused_naming_why(self):
        update_target = "/external/update.php?sistema=M&n=" + nonce_text(7)
        clock_target = "/external/relogio.php?n=" + nonce_text(7)
        earlier_target = "/external/update.php?sistema=M&n=" + nonce_text(8)
        with self.service(self.key) as service:
            _, update_signature, update_body = service.get_with_headers(update_target)
            _, clock_signature, clock_body = service.get_with_headers(clock_target)
            _, earlier_signature, _ = service.get_with_headers(earlier_target)
        flipped = bytearray(update_body)
        flipped[3] ^= 0x01
        other_sha256 = update_body.replace(b"ab" * 32, b"ab" * 31 + b"ac")
        self.keys.make("other")
        value = update_signature[0]
        rows = [
            ("body bit flipped", self.public_key, update_target, bytes(flipped), value, "does not verify"),
            ("another SHA-256 item", self.public_key, update_target, other_sha256, value, "does not verify"),
            ("clock reply for the update", self.public_key, update_target, clock_body, clock_signature[0],
             "does not verify"),
            ("recorded for an earlier nonce", self.public_key, update_target, update_body, earlier_signature[0],
             "does not verify"),
            ("another key", self.keys.path("other.pub"), update_target, update_body, value, "another key"),
            ("signature cut short", self.public_key, update_target, update_body, value[:-4], "64 bytes"),
            ("not base64", self.public_key, update_target, update_body, value[:-2] + "*=", "not standard base64"),
            ("no key id", self.public_key, update_target, update_body, value[17:], "not <key id>:<signature>"),
        ]
        for name, public_key, target, body, value, says in rows:
            with self.subTest(name):
                code, said = launcher_check(public_key, target, body, value)
                self.assertEqual(code, 1, said)
                self.assertIn(says, said)

    def test_key_with_its_checksum_filled_in_signs(self):
        # minisign 0.11 leaves the checksum of a key without password zero; one that holds
        # BLAKE2b-256 over "Ed", key id and secret key is as good.
        comment, blob = self.keys.fields("service")
        self.assertEqual(bytes(blob[126:]), bytes(32))
        blob[126:] = hashlib.blake2b(bytes(blob[:2] + blob[54:126]), digest_size=32).digest()
        key = self.keys.write("checksummed", comment, blob)
        target = "/external/relogio.php?n=" + nonce_text(9)
        with self.service(key) as service:
            status, signatures, body = service.get_with_headers(target)
        self.assertEqual(status, 200)
        self.assertEqual(signatures, [independent_signature(self.key, target, body)])

    def test_unusable_key_answers_500_never_unsigned(self):
        comment, blob = self.keys.fields("service")

        def changed(offset, value):
            damaged = bytearray(blob)
            damaged[offset] = value
            return damaged

        encrypted = self.keys.path("encrypted")
        subprocess.run(["minisign", "-G", "-f", "-p", encrypted + ".pub", "-s", encrypted + ".key"],
                       input=b"secret\nsecret\n", check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows = [
            ("missing", self.keys.path("missing.key")),
            ("folder", self.folder.name),
            ("empty", self.keys.write("empty", "", b"")),
            ("public key", self.public_key),
            ("cut short", self.keys.write("short", comment, blob[:-1])),
            ("encrypted", encrypted + ".key"),
            ("kdf named but not used", self.keys.write("kdf", comment, changed(2, ord("S")))),
            ("other algorithm", self.keys.write("algorithm", comment, changed(1, ord("D")))),
            ("wrong checksum", self.keys.write("checksum", comment, changed(140, 1))),
            ("seed not of the public half", self.keys.write("seed", comment, changed(70, blob[70] ^ 1))),
            ("public half not of the seed", self.keys.write("half", comment, changed(100, blob[100] ^ 1))),
        ]
        for name, key in rows:
            with self.subTest(name), self.service(key) as service:
                for target in ("/external/update.php?sistema=M&n=" + nonce_text(1),
                               "/external/relogio.php?n=" + nonce_text(1)):
                    status, signatures, body = service.get_with_headers(target)
                    self.assertEqual((status, signatures), (500, []), target)
                    self.assertNotIn(b"#", body)

    def test_without_a_key_replies_are_as_before(self):
        with self.service(None) as service:
            self.assertEqual(service.get_with_headers("/external/update.php?sistema=M"), (200, [], self.UPDATE_BODY))
            self.assertEqual(service.get_with_headers("/external/relogio.php"), (200, [], b"#,25/03/2024,14:07:33"))


if __name__ == "__main__":
    PUBLISH = sys.argv.pop(1)
    unittest.main(verbosity=2)
