#!/usr/bin/python3
"""The launchers that fetch the update files over HTTP, end to end: Debian's nginx serves the
files, Debian's Squid stands for the office proxy (one open, one that asks for Basic
credentials), and the reference update service answers as in e2e_test.py. No FTP server runs.
Every server listens on 127.0.0.1 only.

usage: http_files_test.py <the options of e2e_test.py>
                          --http-files-launcher PATH --proxy-launcher PATH --auth-proxy-launcher PATH
                          --files-port N --proxy-port N --auth-proxy-port N --files-host NAME
                          [unittest arguments]

The direct launcher's base URL is http://127.0.0.1:<files-port>/corvane/. The proxy launchers'
is http://<files-host>:<files-port>/corvane/, a name only the proxies resolve (from a hosts file
of their own): a file that arrives came through the proxy.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import e2e_test
from e2e_test import FAILURE_LINE, LauncherTest, Row, stop, wait_for_port

ARGS = None
SQUID_AUTH_HELPER = "/usr/lib/squid/basic_ncsa_auth"
PROXY_USER = "ana"
PROXY_PASSWORD = "s3cret-proxy"


def private_dir(parent, name, mode=0o755):
    """A folder the servers' own users (nginx's workers, Squid's effective user) can use."""
    path = os.path.join(parent, name)
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    return path


class Nginx:
    """nginx serving www under /corvane/ on 127.0.0.1:port, with ETag and ranges as shipped."""

    def __init__(self, work, port, worker_connections=256):
        self.dir = private_dir(work, "nginx", 0o777)
        self.www = private_dir(work, "www")
        self.access_log = os.path.join(self.dir, "access.log")
        config = os.path.join(self.dir, "nginx.conf")
        temp = {name: private_dir(self.dir, name, 0o777) for name in ("body", "proxy", "fastcgi", "uwsgi", "scgi")}
        with open(config, "w") as f:
            f.write("""daemon off;
pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log;
events { worker_connections %(worker_connections)d; }
http {
    log_format ranges '"$request" $status $body_bytes_sent "$http_range" "$http_if_range"';
    access_log %(access_log)s ranges;
    client_body_temp_path %(body)s;
    proxy_temp_path %(proxy)s;
    fastcgi_temp_path %(fastcgi)s;
    uwsgi_temp_path %(uwsgi)s;
    scgi_temp_path %(scgi)s;
    types { application/octet-stream exe dll; }
    server {
        listen 127.0.0.1:%(port)d;
        location /corvane/ { alias %(www)s/; }
    }
}
""" % dict(temp, dir=self.dir, access_log=self.access_log, port=port, www=self.www,
                  worker_connections=worker_connections))
        self.process = subprocess.Popen(["nginx", "-c", config, "-p", self.dir], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for_port(port)

    def publish(self, files):
        """Puts files in the folder, modified a day ago as a published release is: a cache holds
        such a file fresh for a while by its age alone."""
        a_day_ago = time.time() - 86400
        for name in os.listdir(self.www):
            path = os.path.join(self.www, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        for name, content in files.items():
            path = os.path.join(self.www, name)
            if os.path.dirname(name):
                os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
            os.chmod(path, 0o644)
            os.utime(path, (a_day_ago, a_day_ago))

    def requests(self):
        """The request lines nginx logged, in order."""
        time.sleep(0.2)  # the log is written as each request ends
        with open(self.access_log) as f:
            return re.findall(r'"(GET \S+) HTTP', f.read())

    def answers(self, name):
        """(status, body bytes sent, Range, If-Range) of each request nginx logged for name."""
        time.sleep(0.2)
        with open(self.access_log) as f:
            # nginx writes a double quote inside a logged value as \x22.
            return [(int(m.group(1)), int(m.group(2)), m.group(3), m.group(4).replace("\\x22", '"'))
                    for m in re.finditer(r'"GET /corvane/%s HTTP/1.1" (\d+) (\d+) "([^"]*)" "([^"]*)"' % re.escape(name),
                                         f.read())]

    def close(self):
        stop(self.process)


class CuttingRelay:
    """Forwards each connection to nginx and closes it once cut_after bytes of the answer have
    gone through (None: never), as a line that drops does; counts what it forwarded."""

    def __init__(self, port, target_port):
        self.cut_after = None
        self.forwarded = 0
        self.target_port = target_port
        self.listener = socket.create_server(("127.0.0.1", port))
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.relay, args=(client,), daemon=True).start()

    def relay(self, client):
        with client, socket.create_connection(("127.0.0.1", self.target_port)) as server:
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = client.recv(65536)
                if not chunk:
                    return
                request += chunk
            server.sendall(request)
            sent = 0
            while self.cut_after is None or sent < self.cut_after:
                want = 65536 if self.cut_after is None else min(65536, self.cut_after - sent)
                chunk = server.recv(want)
                if not chunk:
                    break
                client.sendall(chunk)
                sent += len(chunk)
                self.forwarded += len(chunk)

    def close(self):
        self.listener.close()


class Squid:
    """Squid on 127.0.0.1:port, memory cache only, with Debian's default freshness rule,
    resolving the files' host name from a hosts file of its own; with users, it asks for Basic
    credentials."""

    def __init__(self, work, name, port, files_host, users=None):
        self.dir = private_dir(work, name, 0o777)
        self.access_log = os.path.join(self.dir, "access.log")
        hosts = os.path.join(self.dir, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 %s\n" % files_host)
        auth = ""
        if users:
            passwords = os.path.join(self.dir, "passwords")
            with open(passwords, "w") as f:
                for user, password in users.items():
                    f.write("%s:%s\n" % (user, subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                                             capture_output=True, text=True).stdout.strip()))
            os.chmod(passwords, 0o644)
            auth = """auth_param basic program %s %s
auth_param basic realm office
acl office_users proxy_auth REQUIRED
http_access deny !office_users
""" % (SQUID_AUTH_HELPER, passwords)
        config = os.path.join(self.dir, "squid.conf")
        with open(config, "w") as f:
            f.write("""http_port 127.0.0.1:%(port)d
visible_hostname corvane-test-proxy
pid_filename %(dir)s/squid.pid
access_log stdio:%(access_log)s squid
cache_log %(dir)s/cache.log
cache_store_log none
coredump_dir %(dir)s
hosts_file %(hosts)s
dns_nameservers 127.0.0.1
icp_port 0
htcp_port 0
shutdown_lifetime 0 seconds
cache_mem 64 MB
maximum_object_size_in_memory 16 MB
refresh_pattern . 0 20%% 4320
%(auth)s
http_access allow all
""" % dict(port=port, dir=self.dir, access_log=self.access_log, hosts=hosts, auth=auth))
        self.process = subprocess.Popen(["squid", "-N", "-f", config], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for_port(port, limit=30.0)

    def log(self):
        """(result code, URL) of each request Squid logged, in order."""
        time.sleep(0.2)
        if not os.path.exists(self.access_log):
            return []
        with open(self.access_log) as f:
            return [(fields[3].split("/")[0], fields[6]) for fields in (line.split() for line in f) if len(fields) > 6]

    def close(self):
        stop(self.process)


class HttpFilesTest(LauncherTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.servers = tempfile.mkdtemp(prefix="corvane-http-files-")
        os.chmod(cls.servers, 0o755)
        cls.nginx = Nginx(cls.servers, ARGS.files_port)
        cls.proxy = Squid(cls.servers, "squid", ARGS.proxy_port, ARGS.files_host)
        cls.auth_proxy = Squid(cls.servers, "squid-auth", ARGS.auth_proxy_port, ARGS.files_host,
                               users={PROXY_USER: PROXY_PASSWORD})
        cls.relay = CuttingRelay(ARGS.relay_port, ARGS.files_port)

    @classmethod
    def tearDownClass(cls):
        for server in (cls.nginx, cls.proxy, cls.auth_proxy, cls.relay):
            server.close()
        shutil.rmtree(cls.servers, ignore_errors=True)
        super().tearDownClass()

    def published(self):
        return {"corvane.exe": self.product, "libmySQL.dll": self.library}

    def assert_updated(self, outcome):
        self.assertEqual(outcome.journal[-2:], [self.exec_line(), "exit\t0"])
        self.assertNotIn(FAILURE_LINE, outcome.journal)
        self.assertEqual(self.installed("corvane.exe"), self.product)
        self.assertEqual(self.installed("libmySQL.dll"), self.library)
        self.assertEqual(outcome.ftp, [], "no FTP server is asked")

    def test_files_served_by_nginx(self):
        self.nginx.publish(self.published())
        outcome = self.run_launcher(Row("fresh install over HTTP", ftp_up=False, launcher=ARGS.http_files_launcher))
        self.assert_updated(outcome)
        self.assertEqual(self.nginx.requests()[-2:], ["GET /corvane/libmySQL.dll", "GET /corvane/corvane.exe"])

        # A file the server does not have fails the update as a missing one does over FTP; the
        # installed product still starts.
        self.nginx.publish({"corvane.exe": self.product})
        outcome = self.run_launcher(Row("library absent", ftp_up=False, launcher=ARGS.http_files_launcher,
                                        installed={"corvane.exe": b"MZ old"}))
        self.assertEqual(outcome.journal, [FAILURE_LINE, self.exec_line(), "exit\t0"])
        self.assertEqual(self.installed("corvane.exe"), b"MZ old")
        self.assertIsNone(self.staged("libmySQL.dll"), "nothing partial stays staged")

    def test_through_the_office_proxy_the_second_launcher_is_served_from_its_cache(self):
        self.nginx.publish(self.published())
        before = len(self.nginx.requests())
        for start in ("first", "second"):
            outcome = self.run_launcher(Row(start + " launcher through the proxy", ftp_up=False,
                                            launcher=ARGS.proxy_launcher))
            self.assert_updated(outcome)
        base = "http://%s:%d/corvane/" % (ARGS.files_host, ARGS.files_port)
        everything = self.proxy.log()
        logged = [entry for entry in everything if entry[1].startswith(base)][-4:]
        # The service's requests go through the proxy too, and are never answered from its cache.
        service = "http://127.0.0.1:%d/external/" % e2e_test.CONFIG.http_port
        service_codes = [code for code, url in everything[-8:] if url.startswith(service)]
        self.assertEqual(len(service_codes), 4, everything[-8:])
        self.assertFalse(any("HIT" in code for code in service_codes), everything[-8:])
        self.assertEqual([url for _, url in logged], [base + name for name in ("libmySQL.dll", "corvane.exe") * 2])
        self.assertTrue(all(code.endswith("_MISS") for code, _ in logged[:2]), logged)
        self.assertTrue(all("HIT" in code for code, _ in logged[2:]), logged)
        self.assertEqual(self.nginx.requests()[before:], ["GET /corvane/libmySQL.dll", "GET /corvane/corvane.exe"],
                         "the origin sees each file once")

    def test_release_folders_side_by_side_through_the_office_proxy(self):
        """The kit offers releases from their folders and a fleet launcher fetches the one it is
        offered from that folder: two PCs take release 1 through the office proxy, the second
        from its cache; then release 2 is published in a folder beside release 1's, which stays
        as it was, made current at 100%, and a PC goes from 1 to 2, the new folder's files
        fetched from the origin."""
        older = b"MZ release 1 of the product"
        releases = tempfile.mkdtemp(dir=self.work)  # the kit's releases_dir: each folder's reply
        for folder, reply in (("1", "#,1,%d,,,1\r\n" % e2e_test.crc32(older)),
                              ("2", self.reply.rstrip("\r\n") + ",,,2\r\n")):
            os.makedirs(os.path.join(releases, folder))
            with open(os.path.join(releases, folder, "reply"), "w", newline="") as f:
                f.write(reply)
        first = {"1/corvane.exe": older, "1/libmySQL.dll": self.library}
        self.nginx.publish(first)
        before = len(self.nginx.requests())
        at_release = lambda folder: {"releases_dir": releases, "release_current": folder, "rollout": "100%"}
        for pc in ("first", "second"):
            outcome = self.run_launcher(Row(pc + " PC on release 1", ftp_up=False, launcher=ARGS.http_fleet_launcher,
                                            fleet=at_release("1")))
            self.assertNotIn(FAILURE_LINE, outcome.journal)
            self.assertEqual(self.installed("corvane.exe"), older)
        self.assertEqual(self.nginx.requests()[before:], ["GET /corvane/1/libmySQL.dll", "GET /corvane/1/corvane.exe"],
                         "the origin sees release 1's files once: the second PC was served from the cache")

        self.nginx.publish(dict(first, **{"2/corvane.exe": self.product, "2/libmySQL.dll": self.library}))
        before = len(self.nginx.requests())
        outcome = self.run_launcher(Row("release 2", ftp_up=False, launcher=ARGS.http_fleet_launcher, keep_install=True,
                                        fleet=dict(at_release("2"), release_previous="1")))
        self.assert_updated(outcome)
        self.assertEqual(self.nginx.requests()[before:], ["GET /corvane/2/libmySQL.dll", "GET /corvane/2/corvane.exe"])
        self.assertEqual(self.file(os.path.join(self.nginx.www, "1", "corvane.exe")), older)

    def test_proxy_that_asks_for_credentials(self):
        self.nginx.publish(self.published())
        rows = [
            ("credentials in the settings file", "proxy_user=%s\nproxy_password=%s\n" % (PROXY_USER, PROXY_PASSWORD),
             True),
            ("no credentials", "", False),
            ("wrong password", "proxy_user=%s\nproxy_password=wrong\n" % PROXY_USER, False),
        ]
        for name, lines, updates in rows:
            with self.subTest(name):
                def add_credentials(_install, lines=lines):
                    with open(e2e_test.CONFIG.settings_file, "a") as f:
                        f.write(lines)
                outcome = self.run_launcher(Row(name, ftp_up=False, launcher=ARGS.auth_proxy_launcher,
                                                installed={"corvane.exe": b"MZ old"}, prepare=add_credentials))
                if updates:
                    self.assert_updated(outcome)
                else:
                    self.assertEqual(outcome.journal, [FAILURE_LINE, self.exec_line(), "exit\t0"])
                    self.assertEqual(self.installed("corvane.exe"), b"MZ old")
                launcher_output = self.read_text(os.path.join(outcome.run_dir, "launcher.out"))
                self.assertNotIn(PROXY_PASSWORD, launcher_output)

    def padded_release(self, size, fill):
        """The demo product grown to size with fill bytes past its end, and its reply."""
        product = self.product + fill * (size - len(self.product))
        path = os.path.join(self.servers, "padded.exe")
        with open(path, "wb") as f:
            f.write(product)
        reply = subprocess.run(e2e_test.program(e2e_test.CONFIG.publish, "reply", path), check=True,
                               stdout=subprocess.PIPE).stdout.decode("latin-1")
        return product, reply

    def test_cut_transfer_goes_on_by_range_at_the_next_starts(self):
        size = 400 * 1024
        product, reply = self.padded_release(size, b"\x00")
        self.nginx.publish({"corvane.exe": product, "libmySQL.dll": self.library})
        before = len(self.nginx.answers("corvane.exe"))
        self.relay.cut_after = 110 * 1024  # the library passes whole; the product takes four starts
        self.relay.forwarded = 0
        journals = []
        for start in range(4):
            outcome = self.run_launcher(Row("start %d of a cut product" % (start + 1), ftp_up=False, reply=reply,
                                            launcher=ARGS.resume_launcher, keep_install=start > 0,
                                            installed={} if start else {"corvane.exe": b"MZ old"}))
            journals.append(outcome.journal)
        self.relay.cut_after = None
        for journal in journals[:3]:
            self.assertIn(FAILURE_LINE, journal)
        self.assertNotIn(FAILURE_LINE, journals[3])
        self.assertEqual(self.installed("corvane.exe"), product)
        answers = self.nginx.answers("corvane.exe")[before:]
        self.assertEqual([status for status, _, _, _ in answers], [200, 206, 206, 206], answers)
        self.assertTrue(all(if_range.startswith('"') for _, _, _, if_range in answers[1:]), answers)
        library_bytes = 4 * len(self.library)
        self.assertLessEqual(self.relay.forwarded - library_bytes, 1.05 * size,
                             "the product's bytes over four starts, heads included")

    def test_a_file_changed_between_starts_is_fetched_whole(self):
        size = 300 * 1024
        product, reply = self.padded_release(size, b"\x00")
        self.nginx.publish({"corvane.exe": product, "libmySQL.dll": self.library})
        self.relay.cut_after = 110 * 1024
        first = self.run_launcher(Row("first start, cut", ftp_up=False, reply=reply, launcher=ARGS.resume_launcher,
                                      installed={"corvane.exe": b"MZ old"}))
        self.relay.cut_after = None
        self.assertIn(FAILURE_LINE, first.journal)
        staged = self.staged("corvane.exe")
        self.assertTrue(staged and len(staged) < size and product.startswith(staged))
        # The server's copy changes (same length, another ETag) while the reply still names the
        # first: the bytes of the new copy must not be appended to those of the old one.
        changed = product[:-1024] + b"\x01" * 1024
        time.sleep(1.1)  # another second: nginx's ETag is the file's time and length
        self.nginx.publish({"corvane.exe": changed, "libmySQL.dll": self.library})
        before = len(self.nginx.answers("corvane.exe"))
        second = self.run_launcher(Row("second start", ftp_up=False, reply=reply, launcher=ARGS.resume_launcher,
                                       keep_install=True))
        answers = self.nginx.answers("corvane.exe")[before:]
        self.assertEqual(len(answers), 1, answers)
        status, sent, asked_range, if_range = answers[0]
        self.assertEqual((status, sent, asked_range), (200, size, "bytes=%d-" % len(staged)))
        self.assertTrue(if_range.startswith('"'), if_range)
        self.assertEqual(self.staged("corvane.exe"), changed, "the whole new copy, nothing of the old one")
        # It does not match the reply's checksum: left out without a message, as any such file.
        self.assertNotIn(FAILURE_LINE, second.journal)
        self.assertEqual(self.installed("corvane.exe"), b"MZ old")


def main():
    global ARGS
    e2e_test.CONFIG, rest = e2e_test.parse_config(sys.argv[1:])
    parser = argparse.ArgumentParser()
    for option in ("http-files-launcher", "proxy-launcher", "auth-proxy-launcher", "files-host"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--resume-launcher", required=True)
    parser.add_argument("--http-fleet-launcher", required=True)
    for option in ("files-port", "proxy-port", "auth-proxy-port", "relay-port"):
        parser.add_argument("--" + option, type=int, required=True)
    ARGS, rest = parser.parse_known_args(rest)
    # Only this file's scenarios: the ones HttpFilesTest inherits run in e2e_test.py.
    names = [name for name in HttpFilesTest.__dict__ if name.startswith("test_")]
    loader = unittest.TestLoader()
    if rest:
        suite = loader.loadTestsFromNames(rest, sys.modules[__name__])
    else:
        suite = unittest.TestSuite(HttpFilesTest(name) for name in names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
