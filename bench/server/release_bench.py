#!/usr/bin/python3
"""Release folders measured, by hand (not a test): update requests answered per second by
update.php under PHP's built-in server with 4 workers, each a new install id (so each choice
records its offer), with release folders and without them (update_reply_file alone); then the
fleet page's time with its rollout section once OFFERS ids were answered with the current
release and a tenth of them reported updated to it. On SQLite and on MariaDB (a server of the
run's own, as the tests start it).

    release_bench.py [--requests N] [--clients N] [--offers N] [--only sqlite|mariadb]"""
import argparse
import concurrent.futures
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests", "server"))
from fleet_support import Kit, MariaDB, install_id, lay_out_release  # noqa: E402

CURRENT, PREVIOUS = "r2.0", "r1.0"


def requests_per_second(kit, first, count, clients):
    def get(n):
        status = kit.request("GET", "/external/update.php?sistema=M&i=" + install_id(first + n))[0]
        assert status == 200, status

    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        list(pool.map(get, range(count)))
    return count / (time.perf_counter() - start)


def page_seconds(kit, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        status = kit.request("GET", "/fleet/")[0]
        times.append(time.perf_counter() - start)
        assert status == 200, status
    return sorted(times)[len(times) // 2]


def offer_rows(count, now):
    offers = [(install_id(10_000_000 + n), CURRENT, now) for n in range(count)]
    reports = [(install_id(10_000_000 + n), now, now, now // 86400, "1.0", "2.0", "2.0", "updated", "", "", 1000,
                "whole,whole", 100, 0) for n in range(0, count, 10)]
    return offers, reports


REPORT_COLUMNS = ("install_id, received_at, happened_at, day, from_version, to_version, installed_version, result,"
                  " stage, code, bytes, route, ms, age")


def load(store, database, server, folder, offers, reports):
    if store == "sqlite":
        with sqlite3.connect(database) as db:
            db.executemany("INSERT INTO offers (install_id, folder, offered_at) VALUES (?, ?, ?)", offers)
            db.executemany("INSERT INTO reports (%s) VALUES (%s)" % (REPORT_COLUMNS, ",".join("?" * 14)), reports)
            db.execute("ANALYZE")
        return
    for table, columns, rows in (("offers", "install_id, folder, offered_at", offers),
                                 ("reports", REPORT_COLUMNS, reports)):
        path = os.path.join(folder, table + ".tsv")
        with open(path, "w") as f:
            f.writelines("\t".join(str(v) for v in row) + "\n" for row in rows)
        server.sql("LOAD DATA LOCAL INFILE '%s' INTO TABLE %s (%s); ANALYZE TABLE %s;" % (path, table, columns, table),
                   database="fleet", local=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--requests", type=int, default=3000)
    parser.add_argument("--clients", type=int, default=8)
    parser.add_argument("--offers", type=int, default=100_000)
    parser.add_argument("--only", choices=("sqlite", "mariadb"))
    args = parser.parse_args()
    os.environ["PATH"] += os.pathsep + "/usr/sbin"
    with tempfile.TemporaryDirectory(prefix="corvane-release-bench-") as folder:
        releases = os.path.join(folder, "releases")
        lay_out_release(releases, PREVIOUS, b"1.0")
        lay_out_release(releases, CURRENT, b"2.0")
        plain = os.path.join(folder, "reply")
        with open(plain, "wb") as f:
            f.write(b"#,2.0,$00000001\r\n")
        print("store    without folders  with folders   page (median of 5, %d offers)" % args.offers)
        for store in ("sqlite", "mariadb"):
            if args.only and store != args.only:
                continue
            server = MariaDB() if store == "mariadb" else None
            try:
                settings, env = {}, {"PHP_CLI_SERVER_WORKERS": "4"}
                if server:
                    settings = {"fleet_dsn": server.dsn, "fleet_user": MariaDB.USER}
                    env["CORVANE_FLEET_PASSWORD"] = MariaDB.PASSWORD
                rates = []
                for extra in ({"update_reply_file": plain},
                              {"releases_dir": releases, "release_current": CURRENT, "release_previous": PREVIOUS,
                               "rollout": "30%"}):
                    with Kit(dict(settings, **extra), env=env) as kit:
                        rates.append(requests_per_second(kit, len(rates) * 1_000_000, args.requests, args.clients))
                        if "releases_dir" in extra:
                            load(store, kit.database, server, folder, *offer_rows(args.offers, int(time.time())))
                            page = page_seconds(kit)
                print("%-8s %10.0f /s %13.0f /s %12.3f s" % (store, rates[0], rates[1], page))
            finally:
                if server:
                    server.close()


if __name__ == "__main__":
    main()
