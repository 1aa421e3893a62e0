#!/usr/bin/python3
"""Many launchers at once that fetch their files over HTTP, against Debian's nginx.

usage: measure_http_load.py --build DIR [--launchers N] [--product-size BYTES]
                            [--service-workers N] [--run-limit SECONDS] [--keep]

Starts N launchers (default 200) of DIR's end-to-end build (configured with benchmarks on),
tests/e2e/http-load/: every bound as shipped, the files fetched from
http://127.0.0.1:<port>/corvane/ (the port is the one the launcher was built with), all at once.
nginx serves the files (one worker process), and the reference update
service answers under PHP's built-in server (one process; --service-workers N gives it N, by
PHP_CLI_SERVER_WORKERS). --product-size pads the demo product with zeros past its end, so that
the transfers last and overlap. As in measure_busy_server.py, each launcher runs in a mount
namespace of its own (unshare -m) with a private folder bound over the built-in install folder.
Reports how many updated, how many showed the update failure, what nginx answered, whether any
installed file is other than what was published (half-written), and the wall time until the
last launcher ended. Needs root (mount), Xvfb, PHP and nginx. Not part of the test suite: its
figures depend on the machine's load.
"""
import argparse
import collections
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e_test import stop  # noqa: E402
from http_files_test import Nginx  # noqa: E402
from measure_busy_server import LoadBuild, LoadRun, refuse_taken_ports, tally  # noqa: E402

LAUNCHER = "http-load"


def files_port(config_dir):
    """The port of the files' base URL the launcher was built with."""
    with open(os.path.join(config_dir, "build_config.h"), encoding="utf-8") as f:
        match = re.search(r'kFileBaseUrl = "http://127\.0\.0\.1:(\d+)/', f.read())
    if match is None:
        raise SystemExit("the launcher's files are not on 127.0.0.1 over HTTP")
    return int(match.group(1))


def answers(access_log):
    """How many GETs nginx answered with each status, from its access log."""
    time.sleep(0.2)  # each line is written as its request ends
    with open(access_log, encoding="latin-1") as f:
        return collections.Counter(re.findall(r'"GET \S+ HTTP/[\d.]+" (\d{3}) ', f.read()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--launchers", type=int, default=200)
    parser.add_argument("--product-size", type=int, default=0)
    parser.add_argument("--service-workers", type=int, default=0)
    parser.add_argument("--keep", action="store_true", help="keep the launchers' folders and the logs")
    parser.add_argument("--run-limit", type=float, default=300.0, help="seconds all launchers may take")
    args = parser.parse_args()

    load = LoadBuild(args.build, LAUNCHER)
    port = files_port(load.config_dir)
    refuse_taken_ports(load.http_port, port)
    product, library = load.published_files(args.product_size)
    with LoadRun(load, "corvane-http-load-", args.keep) as run:
        os.chmod(run.work, 0o755)  # nginx's workers read the files as its unprivileged user
        # One connection a launcher at a time, and room to spare.
        nginx = Nginx(run.work, port, worker_connections=max(256, 2 * args.launchers))
        run.on_exit(nginx.close)
        service_config = load.prepare(run.work, nginx.www, product, library)
        service = load.start_service(service_config, {"PHP_CLI_SERVER_WORKERS": str(args.service_workers)}
                                     if args.service_workers > 1 else None)
        run.on_exit(lambda: stop(service))

        runs, elapsed = run.start(args.launchers, args.run_limit)
        outcome = tally(runs, product, library)
        statuses = answers(nginx.access_log)
        return run.report(
            "launchers: %d, files from nginx on 127.0.0.1:%d, product: %d bytes, service processes: %d"
            % (args.launchers, port, len(product), max(1, args.service_workers)),
            "nginx's answers to GET: %s" % ", ".join("%s: %d" % item for item in sorted(statuses.items())),
            outcome, elapsed)


if __name__ == "__main__":
    sys.exit(main())
