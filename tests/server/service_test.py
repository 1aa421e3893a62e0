#!/usr/bin/python3
"""The reference update service (server/) under PHP's built-in server on a free loopback port:
the update reply served byte for byte, the clock reply in its configured format, zone, offset
and override, and the refusals the launcher must see as failures."""
import datetime
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

SERVER_ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "server")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    def __init__(self, settings):
        self.folder = tempfile.TemporaryDirectory()
        config = os.path.join(self.folder.name, "service.ini")
        with open(config, "w") as f:
            for key, value in settings.items():
                f.write('%s = "%s"\n' % (key, value))
        self.port = free_port()
        env = {k: v for k, v in os.environ.items() if not k.startswith("CORVANE_")}
        env["CORVANE_SERVICE_CONFIG"] = config
        self.process = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % self.port, "-t", SERVER_ROOT],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", self.port)) == 0:
                    return
            time.sleep(0.05)
        self.close()
        raise RuntimeError("php did not start")

    def get(self, target):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, target), timeout=10) as reply:
                return reply.status, reply.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def close(self):
        self.process.terminate()
        self.process.wait(5)
        self.folder.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
