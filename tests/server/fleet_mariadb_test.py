#!/usr/bin/python3
"""Fleet reports kept in a real MariaDB (Debian's mariadb-server, started by the test from a
datadir of its own and reached on its socket alone) by the same store code and statements as
SQLite: reports and update requests stored as sent, the database user's password from the
environment, install ids told apart by case, SQL in a report kept as text, the 61st report of an
hour refused, and the fleet page counting what was stored; and server/fleet_import.php moving a
SQLite store into it row for row, once.

    fleet_mariadb_test.py [unittest arguments]"""
import csv
import io
import os
import shutil
import sqlite3
import subprocess
import unittest

from fleet_support import SOURCE_ROOT, INSTALL_ID, Kit, MariaDB, install_id, post_concurrently, report_body

HOSTILE = "'; DROP TABLE reports; --"


@unittest.skipUnless(shutil.which("mariadbd") or os.path.exists("/usr/sbin/mariadbd"), "mariadb-server not installed")
class MariaDBStoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["PATH"] += os.pathsep + "/usr/sbin"
        cls.database = MariaDB()
        try:
            cls.kit = Kit({"fleet_dsn": cls.database.dsn, "fleet_user": MariaDB.USER},
                          env={"CORVANE_FLEET_PASSWORD": MariaDB.PASSWORD}, reply=b'#,"2.0 \xe9",$00000001\r\n')
        except BaseException:
            cls.database.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.kit.close()
        cls.database.close()

    def csv(self, table):
        status, _, body = self.kit.request("GET", "/fleet/?csv=" + table)
        self.assertEqual(status, 200, body)
        return list(csv.reader(io.StringIO(body.decode(), newline="")))[1:]

    def test_reports_and_update_requests_are_stored_and_counted(self):
        upper, lower = INSTALL_ID, INSTALL_ID.lower()
        self.assertEqual(self.kit.request("GET", "/external/update.php?sistema=M&i=" + upper)[0], 200)
        reports = [
            report_body(i=upper, to=b"2.0 \xe9"),
            report_body(i=lower, result="failed", stage="product", code="crc", to=b"2.0 \xe9", **{"from": HOSTILE}),
            report_body(i=lower, result="failed", stage="product", code="crc", to=b"2.0 \xe9", **{"from": HOSTILE}),
            report_body(i=lower, result="failed", stage="library", code="sha256", to=b"2.0 \xe9",
                        **{"from": HOSTILE}),
        ]
        for body in reports:
            self.assertEqual(self.kit.report(body), 204)
        self.assertEqual(self.database.rows("SELECT id, offered_version, installed_version, fail_streak FROM pcs"
                                            " ORDER BY id"),
                         [[upper, "2.0 é", "2.0 é", "0"], [lower, "NULL", HOSTILE, "3"]])
        self.assertEqual(self.database.rows("SELECT COUNT(*), SUM(from_version = %s) FROM reports"
                                            % MariaDB.quoted(HOSTILE)), [["4", "3"]])
        self.assertEqual(self.database.rows("SELECT version FROM schema_version"), [["2"]])

        self.assertEqual(self.csv("seen"), [["last 24 hours", "2"], ["last 7 days", "2"], ["last 28 days", "2"]])
        self.assertEqual(self.csv("versions"), [[HOSTILE, "1", "50.0%"], ["2.0 é", "1", "50.0%"]])
        self.assertEqual([row[:5] for row in self.csv("failures")], [["failed", "product", "crc", "2", "1"],
                                                                     ["failed", "library", "sha256", "1", "1"]])
        self.assertEqual([row[:3] for row in self.csv("streaks")], [[lower, "3", HOSTILE]])
        self.assertEqual([row[1:] for row in self.csv("adoption")], [["2", "1", "50.0%"]])
        status, _, page = self.kit.request("GET", "/fleet/")
        self.assertEqual(status, 200)
        self.assertIn("<td>&apos;; DROP TABLE reports; --</td>", page.decode())

    def test_the_61st_report_of_an_hour_is_refused(self):
        pc = install_id(61)
        for n in range(60):
            self.assertEqual(self.kit.report(report_body(i=pc, ms=str(n))), 204, n)
        self.assertEqual(self.kit.report(report_body(i=pc, ms="60")), 429)
        self.assertEqual(self.database.rows("SELECT COUNT(*), MAX(ms) FROM reports WHERE install_id = '%s'" % pc),
                         [["60", "59"]])


    def test_reports_at_once_are_all_stored_and_counted_against_the_limit(self):
        # Four PHP workers: new ids next to one another once deadlocked in the gaps an UPDATE
        # that found no row locked; one id's reports at once must still stop at 60.
        with Kit({"fleet_dsn": self.database.dsn, "fleet_user": MariaDB.USER},
                 env={"CORVANE_FLEET_PASSWORD": MariaDB.PASSWORD, "PHP_CLI_SERVER_WORKERS": "4"}) as kit:
            new_ids = [report_body(i=install_id(1000 + n)) for n in range(160)]
            self.assertEqual(post_concurrently(kit, new_ids), [204] * 160)
            one_id = [report_body(i=install_id(2000), ms=str(n)) for n in range(80)]
            statuses = post_concurrently(kit, one_id)
        self.assertEqual((statuses.count(204), statuses.count(429)), (60, 20))
        self.assertEqual(self.database.rows("SELECT COUNT(*) FROM reports WHERE install_id >= '%s'"
                                            % install_id(1000)), [["220"]])


    def test_a_sqlite_store_moves_into_mariadb(self):
        self.database.sql("CREATE DATABASE moved; GRANT ALL ON moved.* TO 'fleet'@'localhost';")
        with Kit({}, reply=b"#,2.0,$00000001\r\n") as sqlite_kit:
            sqlite_kit.request("GET", "/external/update.php?sistema=M&i=" + install_id(3000))
            for body in (report_body(i=install_id(3001), to=b"2.0 \xe9\\"), report_body(i=install_id(3001), age="7"),
                         report_body(i=install_id(3002), result="failed", stage="product", code="crc",
                                     **{"from": HOSTILE})):
                self.assertEqual(sqlite_kit.report(body), 204)
            with sqlite3.connect(sqlite_kit.database) as db:
                # A rollout's state moves too.
                db.execute("INSERT INTO offers VALUES (?, 'r2.0', 1700000000)", (install_id(3000),))
                db.execute("INSERT INTO release_log VALUES (1, 1700000000, 'kit', ?)", (HOSTILE,))
                expected = {table: sorted([["NULL" if v is None else str(v) for v in row]
                                           for row in db.execute("SELECT * FROM " + table)])
                            for table in ("pcs", "reports", "offers", "release_log")}
            with open(os.path.join(sqlite_kit.folder, "moved.ini"), "w") as f:
                f.write('fleet_dsn = "%s"\nfleet_user = "fleet"\n' % self.database.dsn.replace("fleet", "moved"))
            env = dict(os.environ, CORVANE_SERVICE_CONFIG=os.path.join(sqlite_kit.folder, "moved.ini"),
                       CORVANE_FLEET_PASSWORD=MariaDB.PASSWORD)
            command = ["php", os.path.join(SOURCE_ROOT, "server", "fleet_import.php"), sqlite_kit.database]
            run = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual((run.returncode, run.stdout),
                             (0, "pcs: 3 rows\nreports: 3 rows\nrelease_settings: 0 rows\nreleases: 0 rows\n"
                                 "offers: 1 rows\npins: 0 rows\nrelease_log: 1 rows\n"), run.stderr)
            again = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(again.returncode, 1)
        self.assertIn("holds PCs already; nothing copied", again.stderr)
        for table, rows in expected.items():
            with self.subTest(table):
                self.assertEqual(sorted(self.database.sql("SELECT * FROM " + table, database="moved").stdout.decode()
                                        .split("\n")[:-1]), ["\t".join(row) for row in rows])


if __name__ == "__main__":
    unittest.main(verbosity=2)
