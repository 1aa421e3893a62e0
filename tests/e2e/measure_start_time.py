#!/usr/bin/python3
"""Measures, outside the test gate, how long the test build's launcher takes from its start to
its end against each server of drip_server.py, and compares it with the worst case that the
build's limits give: 3 s before the run, the update phase's budget and one service request
(the clock's). Prints one line per server and exits 1 when one took longer than the bound plus
the slack given for starting the servers and the program.

usage: measure_start_time.py --budget-ms N --request-ms N [--slack S] <e2e_test.py options>
"""
import argparse
import sys
import time

import e2e_test

MODES = ["http-head", "http-body", "ftp-greeting", "ftp-reply", "ftp-data-stall", "ftp-data-crawl",
         "ftp-slow-steps"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--budget-ms", type=int, required=True)
    parser.add_argument("--request-ms", type=int, required=True)
    parser.add_argument("--slack", type=float, default=2.0)
    options, rest = parser.parse_known_args()
    e2e_test.CONFIG, _ = e2e_test.parse_config(rest)
    bound = 3 + options.budget_ms / 1000 + options.request_ms / 1000
    e2e_test.LauncherTest.setUpClass()
    over = False
    try:
        test = e2e_test.LauncherTest("test_servers_that_drip_forever")
        for mode in MODES:
            started = time.monotonic()
            test.run_launcher(e2e_test.Row(mode, installed={"corvane.exe": b"MZ old"}, drip=mode))
            elapsed = time.monotonic() - started
            over = over or elapsed > bound + options.slack
            print("%-15s %5.1f s (bound %.1f s)" % (mode, elapsed, bound), flush=True)
    finally:
        e2e_test.LauncherTest.tearDownClass()
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
