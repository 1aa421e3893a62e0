#!/usr/bin/python3
"""Many launchers at once against an update FTP server that takes only a few clients.

usage: measure_busy_server.py --build DIR [--launchers N] [--max-clients N] [--max-cons N]
                              [--rate BYTES] [--product-size BYTES] [--default-build | --ten-tries]
                              [--keep]

Starts N launchers (default 40) of DIR's end-to-end build (configured with benchmarks on) with
every bound as shipped and resumed transfers and busy-server retries on
(tests/e2e/busy-server/, three tries a file as shipped; with --ten-tries,
tests/e2e/busy-server-ten-tries/, built with CORVANE_BUSY_SERVER_TRIES=10; with --default-build,
tests/e2e/busy-server-default/, which never tries again), all at once, against pyftpdlib
(testbed/ftp_server.py) and the reference update service, on loopback. The server takes at
most --max-clients sessions at once (default 12; their data connections not counted, as with
vsftpd's max_clients), or, with --max-cons, at most that many sockets in all (pyftpdlib's own
limit: its listener and every data connection count too; --max-clients 0 turns the first
off). --rate, bytes a second per transfer, makes the sessions last as on a slow line, so that
they overlap; pyftpdlib sends the first 64 KiB of a file at once, so --product-size pads the
demo product with zeros past its end.
The install folder is built in, so each launcher runs in a mount namespace of its own
(unshare -m) with a private folder bound over it. Reports how many updated, how many showed
the update failure, how often the server turned one away, and whether any installed file is
other than what was published (half-written). Needs root (mount), Xvfb, PHP and pyftpdlib.
Not part of the test suite: its figures depend on the machine's load.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_test import FAILURE_LINE, FTP_SERVER, SOURCE_ROOT, Xvfb, forge_crc32, stop, wait_for_port  # noqa: E402


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("%s is not in the build's cache" % name)


def built_library_crc32(config_dir):
    with open(os.path.join(config_dir, "build_config.h"), encoding="utf-8") as f:
        return int(re.search(r"kLibraryCrc32 = static_cast<std::uint32_t>\((\w+?)ull\)", f.read()).group(1), 0)


class LoadBuild:
    """A configured launcher of an end-to-end build with benchmarks on, and what its measure
    needs from that build: the publisher, the demo product, the built-in install folder,
    settings file and service port."""

    def __init__(self, build, name):
        self.build = os.path.abspath(build)
        self.config_dir = os.path.join(self.build, "tests", "e2e", name + "-config")
        self.launcher = os.path.join(self.build, "tests", "e2e", name, cache_value(self.build, "CORVANE_LAUNCHER_NAME"))
        self.publish = os.path.join(self.build, "tools", "corvane-publish")
        self.product_path = os.path.join(self.build, "testbed", "product", "corvane.exe")
        self.install_dir = cache_value(self.build, "CORVANE_INSTALL_DIR")
        self.settings_file = cache_value(self.build, "CORVANE_SETTINGS_FILE")
        self.http_port = int(cache_value(self.build, "CORVANE_SERVICE_PORT"))
        self.ftp_port = int(cache_value(self.build, "CORVANE_FTP_PORT"))
        for path in (self.launcher, self.publish, self.product_path):
            if not os.path.exists(path):
                raise SystemExit("not built: " + path)

    def published_files(self, product_size):
        """The product, padded with zeros to product_size bytes, and a library of the checksum
        the launcher was built with."""
        with open(self.product_path, "rb") as f:
            product = f.read()
        product += bytes(max(0, product_size - len(product)))
        return product, forge_crc32(bytes(range(256)) * 160, built_library_crc32(self.config_dir))

    def prepare(self, work, files_dir, product, library):
        """Writes both files into files_dir, the service's reply naming them and the service's
        configuration (returned), and the settings file; empties the install folder that each
        launcher's private folder is bound over."""
        served_product = os.path.join(files_dir, "corvane.exe")
        for path, content in ((served_product, product), (os.path.join(files_dir, "libmySQL.dll"), library)):
            with open(path, "wb") as f:
                f.write(content)
            os.chmod(path, 0o644)
        reply_file = os.path.join(work, "reply")
        with open(reply_file, "wb") as f:
            f.write(subprocess.run([self.publish, "reply", served_product], check=True, stdout=subprocess.PIPE).stdout)
        service_config = os.path.join(work, "service.ini")
        with open(service_config, "w") as f:
            f.write("update_reply_file = \"%s\"\nclock_timezone = UTC\n" % reply_file)
        os.makedirs(os.path.dirname(self.settings_file), exist_ok=True)
        with open(self.settings_file, "w") as f:
            f.write("password=ab123456\n")
        os.chmod(self.settings_file, 0o600)
        shutil.rmtree(self.install_dir, ignore_errors=True)
        os.makedirs(self.install_dir)
        return service_config

    def start_service(self, service_config, environment=None):
        """The reference update service under PHP's built-in server on its built-in port."""
        process = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % self.http_port, "-t", os.path.join(SOURCE_ROOT, "server", "public")],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=dict(os.environ, CORVANE_SERVICE_CONFIG=service_config, **(environment or {})))
        wait_for_port(self.http_port)
        return process

    def start_launchers(self, work, count, display, processes):
        """count launchers at once, each in a mount namespace of its own with a private folder
        bound over the install folder, their processes appended to processes as they start;
        the (folder, journal) of each."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update(DISPLAY=display, TZ="UTC", LANG="pt_BR.UTF-8", LC_ALL="pt_BR.UTF-8")
        runs = []
        for number in range(count):
            private = os.path.join(work, "launcher-%03d" % number)
            os.makedirs(private)
            runs.append((private, os.path.join(private, "journal")))
        for private, journal in runs:
            # Private to the namespace: the bind mount is seen by this launcher alone and goes
            # with it.
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount --bind "$1" "$2" && exec "$3"', "sh", private, self.install_dir, self.launcher]
            processes.append(subprocess.Popen(command, env=dict(env, CORVANE_TEST_JOURNAL=journal),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return runs


def refuse_taken_ports(*ports):
    """Exits when something already listens on one of ports: another run's server would
    answer in place of this one's."""
    for port in ports:
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                raise SystemExit("127.0.0.1:%d is taken: is another run of the suite or a measure on?" % port)


def tally(runs, product, library):
    """How many launchers updated (both files installed whole and no failure shown), how many
    showed the failure, and the installed files other than published (half-written)."""
    updated = failed = 0
    half_written = []
    for private, journal in runs:
        lines = open(journal, encoding="latin-1").read().splitlines() if os.path.exists(journal) else []
        whole = True
        for path, content in ((os.path.join(private, "corvane.exe"), product),
                              (os.path.join(private, "libmySQL.dll"), library)):
            if os.path.exists(path):
                with open(path, "rb") as f:
                    if f.read() != content:
                        half_written.append(path)
                        whole = False
            else:
                whole = False
        if FAILURE_LINE in lines:
            failed += 1
        elif whole:
            updated += 1
    return updated, failed, half_written


class LoadRun:
    """One run of a load measure: its folder, an Xvfb, the servers it starts and the launchers.
    On the way out the launchers and then the servers (the last started first) are stopped, and
    the folder removed unless kept."""

    def __init__(self, load, prefix, keep):
        self.load = load
        self.prefix = prefix
        self.keep = keep
        self.launchers = []
        self.closers = []

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix=self.prefix)
        try:
            self.xvfb = Xvfb()
        except BaseException:
            shutil.rmtree(self.work, ignore_errors=True)
            raise
        return self

    def on_exit(self, close):
        self.closers.append(close)

    def start(self, count, run_limit):
        """count launchers at once (LoadBuild.start_launchers), waited for, all within
        run_limit seconds; the (folder, journal) of each and the seconds from the first start
        to the last end."""
        started = time.monotonic()
        runs = self.load.start_launchers(self.work, count, self.xvfb.display, self.launchers)
        for process in self.launchers:
            process.wait(max(1.0, run_limit - (time.monotonic() - started)))
        return runs, time.monotonic() - started

    def report(self, heading, server_line, outcome, elapsed):
        """Prints the run's figures, with tally's outcome; the measure's exit status: 0 when
        every launcher updated and no installed file is half-written."""
        updated, failed, half_written = outcome
        print("launcher: %s" % os.path.relpath(self.load.launcher, self.load.build))
        print(heading)
        print("updated (both files installed whole, no failure shown): %d" % updated)
        print("showed \"Falha ao atualizar o sistema.\": %d" % failed)
        print(server_line)
        print("installed files other than published (half-written): %d %s" % (len(half_written), half_written))
        print("launcher exit codes: %s; all ended after %.1f s"
              % (sorted({process.returncode for process in self.launchers}), elapsed))
        return 0 if updated == len(self.launchers) and not half_written else 1

    def __exit__(self, *exception):
        for process in self.launchers:
            stop(process)
        for close in reversed(self.closers):
            close()
        self.xvfb.close()
        if self.keep:
            print("kept:", self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--launchers", type=int, default=40)
    parser.add_argument("--max-clients", type=int, default=12)
    parser.add_argument("--max-cons", type=int, default=0)
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--product-size", type=int, default=0)
    variant = parser.add_mutually_exclusive_group()
    variant.add_argument("--default-build", action="store_true", help="the launcher without retries")
    variant.add_argument("--ten-tries", action="store_true", help="the launcher with ten tries a file")
    parser.add_argument("--keep", action="store_true", help="keep the launchers' folders and the logs")
    parser.add_argument("--run-limit", type=float, default=120.0, help="seconds all launchers may take")
    args = parser.parse_args()

    name = ("busy-server-default" if args.default_build else
            "busy-server-ten-tries" if args.ten_tries else "busy-server")
    load = LoadBuild(args.build, name)
    refuse_taken_ports(load.http_port, load.ftp_port)
    product, library = load.published_files(args.product_size)
    with LoadRun(load, "corvane-busy-", args.keep) as run:
        ftp_root = os.path.join(run.work, "ftp")
        os.makedirs(os.path.join(ftp_root, "updates"))
        service_config = load.prepare(run.work, os.path.join(ftp_root, "updates"), product, library)
        ftp_log = os.path.join(run.work, "ftp.log")
        http = load.start_service(service_config)
        run.on_exit(lambda: stop(http))
        ftp = subprocess.Popen(["/usr/bin/python3", FTP_SERVER, "--port", str(load.ftp_port), "--root", ftp_root,
                                "--settings", load.settings_file, "--log", ftp_log]
                               + (["--max-clients", str(args.max_clients)] if args.max_clients else [])
                               + (["--max-cons", str(args.max_cons)] if args.max_cons else [])
                               + (["--rate", str(args.rate)] if args.rate else []),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        run.on_exit(lambda: (stop(ftp), ftp.stdout.close()))
        if not ftp.stdout.readline().startswith(b"ready "):
            raise RuntimeError("the FTP server did not start")

        runs, elapsed = run.start(args.launchers, args.run_limit)
        time.sleep(0.2)  # the FTP server logs asynchronously
        outcome = tally(runs, product, library)
        with open(ftp_log, encoding="latin-1") as f:
            log = f.read().splitlines()
        limits = " and ".join(filter(None, [
            "%d sessions" % args.max_clients if args.max_clients else "",
            "%d sockets (max_cons)" % args.max_cons if args.max_cons else ""])) or "none"
        return run.report(
            "launchers: %d, server limit: %s, bytes a second per transfer: %s, product: %d bytes"
            % (args.launchers, limits, args.rate or "unlimited", len(product)),
            "turned away by the server: %d at the greeting (421), %d at PASV (425); sessions let in: %d"
            % (log.count("BUSY"), log.count("BUSY DATA"), log.count("CONNECT")),
            outcome, elapsed)


if __name__ == "__main__":
    sys.exit(main())
