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

    build = os.path.abspath(args.build)
    name = ("busy-server-default" if args.default_build else
            "busy-server-ten-tries" if args.ten_tries else "busy-server")
    launcher_dir = os.path.join(build, "tests", "e2e", name)
    config_dir = os.path.join(build, "tests", "e2e", name + "-config")
    launcher = os.path.join(launcher_dir, cache_value(build, "CORVANE_LAUNCHER_NAME"))
    publish = os.path.join(build, "tools", "corvane-publish")
    product_path = os.path.join(build, "testbed", "product", "corvane.exe")
    install_dir = cache_value(build, "CORVANE_INSTALL_DIR")
    settings_file = cache_value(build, "CORVANE_SETTINGS_FILE")
    http_port = int(cache_value(build, "CORVANE_SERVICE_PORT"))
    ftp_port = int(cache_value(build, "CORVANE_FTP_PORT"))
    for path in (launcher, publish, product_path):
        if not os.path.exists(path):
            raise SystemExit("not built: " + path)

    work = tempfile.mkdtemp(prefix="corvane-busy-")
    with open(product_path, "rb") as f:
        product = f.read()
    product += bytes(max(0, args.product_size - len(product)))
    library = forge_crc32(bytes(range(256)) * 160, built_library_crc32(config_dir))
    ftp_root = os.path.join(work, "ftp")
    os.makedirs(os.path.join(ftp_root, "updates"))
    served_product = os.path.join(ftp_root, "updates", "corvane.exe")
    for path, content in ((served_product, product), (os.path.join(ftp_root, "updates", "libmySQL.dll"), library)):
        with open(path, "wb") as f:
            f.write(content)
    reply_file = os.path.join(work, "reply")
    with open(reply_file, "wb") as f:
        f.write(subprocess.run([publish, "reply", served_product], check=True, stdout=subprocess.PIPE).stdout)
    service_config = os.path.join(work, "service.ini")
    with open(service_config, "w") as f:
        f.write("update_reply_file = \"%s\"\nclock_timezone = UTC\n" % reply_file)
    os.makedirs(os.path.dirname(settings_file), exist_ok=True)
    with open(settings_file, "w") as f:
        f.write("password=ab123456\n")
    os.chmod(settings_file, 0o600)
    # The mount point that each launcher's private folder is bound over.
    shutil.rmtree(install_dir, ignore_errors=True)
    os.makedirs(install_dir)

    ftp_log = os.path.join(work, "ftp.log")
    xvfb = Xvfb()
    http = ftp = None
    launchers = []
    try:
        http = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % http_port, "-t", os.path.join(SOURCE_ROOT, "server")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, CORVANE_SERVICE_CONFIG=service_config))
        wait_for_port(http_port)
        ftp = subprocess.Popen(["/usr/bin/python3", FTP_SERVER, "--port", str(ftp_port), "--root", ftp_root,
                                "--settings", settings_file, "--log", ftp_log]
                               + (["--max-clients", str(args.max_clients)] if args.max_clients else [])
                               + (["--max-cons", str(args.max_cons)] if args.max_cons else [])
                               + (["--rate", str(args.rate)] if args.rate else []),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if not ftp.stdout.readline().startswith(b"ready "):
            raise RuntimeError("the FTP server did not start")

        env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
        env.update(DISPLAY=xvfb.display, TZ="UTC", LANG="pt_BR.UTF-8", LC_ALL="pt_BR.UTF-8")
        runs = []
        for number in range(args.launchers):
            private = os.path.join(work, "launcher-%02d" % number)
            os.makedirs(private)
            journal = os.path.join(private, "journal")
            runs.append((private, journal))
        started = time.monotonic()
        for private, journal in runs:
            # Private to the namespace: the bind mount is seen by this launcher alone and goes
            # with it.
            command = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                       'mount --bind "$1" "$2" && exec "$3"', "sh", private, install_dir, launcher]
            launchers.append(subprocess.Popen(command, env=dict(env, CORVANE_TEST_JOURNAL=journal),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for process in launchers:
            process.wait(max(1.0, args.run_limit - (time.monotonic() - started)))
        elapsed = time.monotonic() - started
        time.sleep(0.2)  # the FTP server logs asynchronously

        updated = failed = 0
        half_written = []
        for private, journal in runs:
            lines = open(journal, encoding="latin-1").read().splitlines() if os.path.exists(journal) else []
            installed_product = os.path.join(private, "corvane.exe")
            installed_library = os.path.join(private, "libmySQL.dll")
            whole = True
            for path, content in ((installed_product, product), (installed_library, library)):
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
        with open(ftp_log, encoding="latin-1") as f:
            log = f.read().splitlines()
        exit_codes = sorted({process.returncode for process in launchers})
        print("launcher: %s" % os.path.relpath(launcher, build))
        print("launchers: %d, server limit: %s, bytes a second per transfer: %s, product: %d bytes"
              % (args.launchers, " and ".join(filter(None, [
                  "%d sessions" % args.max_clients if args.max_clients else "",
                  "%d sockets (max_cons)" % args.max_cons if args.max_cons else ""])) or "none",
                 args.rate or "unlimited", len(product)))
        print("updated (both files installed whole, no failure shown): %d" % updated)
        print("showed \"Falha ao atualizar o sistema.\": %d" % failed)
        print("turned away by the server: %d at the greeting (421), %d at PASV (425); sessions let in: %d"
              % (log.count("BUSY"), log.count("BUSY DATA"), log.count("CONNECT")))
        print("installed files other than published (half-written): %d %s" % (len(half_written), half_written))
        print("launcher exit codes: %s; all ended after %.1f s" % (exit_codes, elapsed))
        return 0 if updated == args.launchers and not half_written else 1
    finally:
        for process in launchers:
            stop(process)
        stop(ftp)
        stop(http)
        if ftp is not None:
            ftp.stdout.close()
        xvfb.close()
        if args.keep:
            print("kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
