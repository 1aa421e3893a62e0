#!/usr/bin/python3
"""Fleet reports measured, by hand (not a test): reports taken per second by report.php under
PHP's built-in server with 4 workers, on SQLite and on MariaDB (a server of the run's own, as
the tests start it), and the fleet page's time over a fleet bulk-loaded straight into each
store: 100,000 PCs and 1,000,000 reports over 60 days by default.

    fleet_bench.py [--pcs N] [--reports N] [--posts N] [--clients N] [--only sqlite|mariadb]"""
import argparse
import os
import random
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "server"))
from fleet_support import SOURCE_ROOT, Kit, MariaDB, install_id, post_concurrently, report_body  # noqa: E402

CURRENT = "2.0"
RELEASES = ["1.7", "1.8", "1.9", CURRENT]
RESULTS = ["current"] * 14 + ["updated"] * 3 + ["failed"] * 2 + ["partial"]
CODES = [("product", "crc"), ("product", "disk"), ("library", "sha256"), ("service", "timeout"), ("service", "refused")]
ROUTES = ["whole,whole", "whole,patch", "patch", "whole", "patch-fallback", "resumed,whole"]
DAYS = 60
REPORT_COLUMNS = ("install_id, received_at, happened_at, day, from_version, to_version, installed_version, result,"
                  " stage, code, bytes, route, ms, age")
PC_COLUMNS = ("id, first_seen, last_seen, offered_version, installed_version, reported_at, last_result, last_stage,"
              " last_code, fail_streak")


def fleet_rows(pcs, reports, now, seed=7):
    """The PCs' rows and the reports' rows of a made-up fleet: fixed seed, the current release
    out for the last 20 days."""
    rng = random.Random(seed)
    pc_rows = []
    for n in range(pcs):
        seen = now - rng.randrange(40 * 86400)
        result = rng.choice(RESULTS)
        stage, code = rng.choice(CODES) if result in ("failed", "partial") else ("", "")
        pc_rows.append((install_id(n), seen - 86400 * DAYS, seen, CURRENT, rng.choice(RELEASES), seen, result, stage,
                        code, rng.choice([0] * 20 + [1, 2, 3, 4])))
    report_rows = []
    for _ in range(reports):
        happened = now - rng.randrange(DAYS * 86400)
        released = happened >= now - 20 * 86400
        result = rng.choice(RESULTS)
        before = rng.choice(RELEASES[:-1])
        after = (CURRENT if released else RELEASES[-2]) if result in ("current", "updated") else before
        stage, code = rng.choice(CODES) if result in ("failed", "partial") else ("", "")
        route = rng.choice(ROUTES) if result == "updated" else ""
        report_rows.append((install_id(rng.randrange(pcs)), happened, happened, happened // 86400, before, after,
                            after, result, stage, code, rng.randrange(1 << 24) if route else 0, route,
                            rng.randrange(90000), 0))
    return pc_rows, report_rows


def load_sqlite(database, pc_rows, report_rows):
    with sqlite3.connect(database) as db:
        db.executemany("INSERT INTO pcs (%s) VALUES (%s)" % (PC_COLUMNS, ",".join("?" * 10)), pc_rows)
        db.executemany("INSERT INTO reports (%s) VALUES (%s)" % (REPORT_COLUMNS, ",".join("?" * 14)), report_rows)
        db.execute("ANALYZE")


def load_mariadb(server, folder, pc_rows, report_rows):
    for table, columns, rows in (("pcs", PC_COLUMNS, pc_rows), ("reports", REPORT_COLUMNS, report_rows)):
        path = os.path.join(folder, table + ".tsv")
        with open(path, "w") as f:
            f.writelines("\t".join(str(v) for v in row) + "\n" for row in rows)
        server.sql("LOAD DATA LOCAL INFILE '%s' INTO TABLE %s (%s); ANALYZE TABLE %s;"
                   % (path, table, columns, table), database="fleet", local=True)


def page_seconds(kit, target="/fleet/", runs=5):
    """Median time of RUNS fetches of the page (PHP's start and the client's included)."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        status, _, body = kit.request("GET", target)
        times.append(time.perf_counter() - start)
        assert status == 200, body[:200]
    return statistics.median(times)


def table_seconds(kit, env):
    """Each table's time, read once in a PHP process of its own against the kit's settings."""
    code = ("require '%s'; $db = fleet_open(fleet_dsn()); $now = time(); $current = fleet_current_release();"
            " foreach (FLEET_TABLES as $name) { $start = hrtime(true); fleet_table($name, $db, $now, $current);"
            " printf('%%s %%.3f s, ', $name, (hrtime(true) - $start) / 1e9); }"
            % os.path.join(SOURCE_ROOT, "server", "fleet_page.php"))
    return subprocess.run(["php", "-r", code], env=dict(os.environ, CORVANE_SERVICE_CONFIG=kit.config, **env),
                          check=True, capture_output=True, text=True).stdout.rstrip(", ")


def reports_per_second(kit, posts, clients):
    """Reports taken per second: CLIENTS threads posting POSTS reports in all, each of an
    install id of its own (so that none is held back by the hourly limit)."""
    bodies = [report_body(i=install_id(10_000_000 + n), ms=str(n)) for n in range(posts)]
    start = time.perf_counter()
    statuses = post_concurrently(kit, bodies, clients)
    elapsed = time.perf_counter() - start
    assert set(statuses) == {204}, set(statuses)
    return posts / elapsed


def measure(name, settings, env, load, arguments):
    env = dict(env, PHP_CLI_SERVER_WORKERS="4")
    with Kit(settings, env=env, reply=("#,%s,$00000001\r\n" % CURRENT).encode()) as kit:
        rate = reports_per_second(kit, arguments.posts, arguments.clients)
        print("%s: %.0f reports/s (%d posted by %d clients)" % (name, rate, arguments.posts, arguments.clients))
        started = time.perf_counter()
        load(kit, *fleet_rows(arguments.pcs, arguments.reports, int(time.time())))
        print("%s: %d PCs and %d reports loaded in %.0f s" % (name, arguments.pcs, arguments.reports,
                                                             time.perf_counter() - started))
        print("%s: fleet page %.3f s, failures CSV %.3f s (medians of 5)"
              % (name, page_seconds(kit), page_seconds(kit, "/fleet/?csv=failures")))
        print("%s: %s" % (name, table_seconds(kit, env)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pcs", type=int, default=100_000)
    parser.add_argument("--reports", type=int, default=1_000_000)
    parser.add_argument("--posts", type=int, default=4000)
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--only", choices=["sqlite", "mariadb"])
    arguments = parser.parse_args()
    if arguments.only != "mariadb":
        measure("SQLite", {}, {}, lambda kit, pcs, reports: load_sqlite(kit.database, pcs, reports), arguments)
    if arguments.only != "sqlite":
        with MariaDB() as server, tempfile.TemporaryDirectory() as folder:
            measure("MariaDB", {"fleet_dsn": server.dsn, "fleet_user": MariaDB.USER},
                    {"CORVANE_FLEET_PASSWORD": MariaDB.PASSWORD},
                    lambda kit, pcs, reports: load_mariadb(server, folder, pcs, reports), arguments)


if __name__ == "__main__":
    main()
