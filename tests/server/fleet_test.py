#!/usr/bin/python3
"""Fleet reports on SQLite, the kit's default store, under PHP's built-in server on loopback:
report.php keeps a valid report and refuses every field that is not as it must be, a body over
2 KiB, another method and the 61st report of an hour, storing nothing for any of them;
update.php records the install id a request carries and answers exactly as before without
one, whatever the storage does; the fleet page is behind its credentials (or loopback) and
counts a fixture of reports into each of its tables, and its CSV export quotes and guards
every cell.

    fleet_test.py [unittest arguments]"""
import base64
import csv
import io
import os
import sqlite3
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from fleet_support import INSTALL_ID, FIELDS, Kit, install_id, post_concurrently, report_body, SOURCE_ROOT
import reference_service
import service_signer

REPLY = b'#,"2.0 beta \xe9",$88931263\r\n'


def stored(database, query="SELECT install_id, from_version, to_version, installed_version, result, stage, code,"
                           " bytes, route, ms, age FROM reports"):
    if not os.path.exists(database):
        return []
    with sqlite3.connect(database) as db:
        return db.execute(query).fetchall()


class ReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kit = Kit({})

    @classmethod
    def tearDownClass(cls):
        cls.kit.close()

    def setUp(self):
        # Each test starts from an empty store, made again at the next request.
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.kit.database + suffix):
                os.unlink(self.kit.database + suffix)

    def test_a_valid_report_is_kept_as_sent(self):
        body = (b"i=" + INSTALL_ID.encode() + b"&from=1.0+beta+%E9&to=2.0%2B%E2%80&result=partial&stage=product"
                b"&code=sha256&bytes=9223372036854775807&route=patch-fallback,resumed&ms=0&age=120")
        before = int(time.time())
        self.assertEqual(self.kit.report(body), 204)
        after = int(time.time())
        # Windows-1252 version texts, kept in UTF-8; a partial update whose product failed
        # leaves the version it started with.
        self.assertEqual(stored(self.kit.database),
                         [(INSTALL_ID, "1.0 beta é", "2.0+â€", "1.0 beta é", "partial", "product", "sha256",
                           9223372036854775807, "patch-fallback,resumed", 0, 120)])
        received, happened, day = stored(self.kit.database, "SELECT received_at, happened_at, day FROM reports")[0]
        self.assertTrue(before <= received <= after)
        self.assertEqual((happened, day), (received - 120, (received - 120) // 86400))
        self.assertEqual(stored(self.kit.database, "SELECT version FROM schema_version"), [(2,)])

    def test_field_rows(self):
        # (what is sent in place of the valid report's field, status): each 400 stores nothing.
        id_rows = [("i", INSTALL_ID[:21], 400), ("i", INSTALL_ID + "A", 400), ("i", INSTALL_ID[:21] + "+", 400),
                   ("i", INSTALL_ID[:20] + "==", 400), ("i", INSTALL_ID[:21] + "\n", 400),
                   ("i", INSTALL_ID.lower(), 204)]
        version_rows = [("from", "x" * 64, 204), ("from", "x" * 65, 400), ("from", "1.0\x01", 400),
                        ("from", "1.0\x7f", 400), ("from", "1.0\n", 400), ("to", b"2.0\x81", 400),
                        ("to", b"2.0\x9d", 400), ("to", b"\xc3(\xff\x80", 204), ("to", "", 204), ("from", "", 204)]
        enum_rows = [("result", "ok", 400), ("result", "", 400), ("result", "Failed", 400),
                     ("result", "failed\n", 400), ("result", "current", 204), ("stage", "web", 400),
                     ("stage", "library", 204), ("code", "a" * 32, 204), ("code", "a" * 33, 400),
                     ("code", "Timeout", 400), ("code", "proxy_auth", 400), ("code", "proxy-auth", 204),
                     ("route", "whole,,patch", 400), ("route", "whole,", 400), ("route", "Whole", 400),
                     ("route", ",".join(["whole"] * 8), 204), ("route", ",".join(["whole"] * 9), 400),
                     ("route", "", 204)]
        number_rows = [(name, value, status) for name in ("bytes", "ms", "age") for value, status in
                       (("", 400), ("-1", 400), ("1.5", 400), (" 1", 400), ("0x10", 400), ("1e3", 400),
                        ("9223372036854775807", 204), ("9223372036854775808", 400), ("1" + "0" * 19, 400),
                        ("0" * 19, 204))]
        kept = 0
        for name, value, status in id_rows + version_rows + enum_rows + number_rows:
            with self.subTest(name=name, value=value):
                self.assertEqual(self.kit.report(report_body(**{name: value})), status)
                kept += status == 204
                self.assertEqual(len(stored(self.kit.database)), kept)

    def test_bodies_that_are_not_a_report(self):
        valid = report_body().decode()
        rows = [("%s missing" % name, report_body(**{name: None})) for name in FIELDS] + [
            ("a field twice", (valid + "&i=" + INSTALL_ID).encode()),
            ("a field without =", valid.replace("&result=updated", "&result").encode()),
            ("a broken escape", valid.replace("from=1.0", "from=1.0%zz").encode()),
            ("an escape cut short", (valid + "&x=%4").encode()),
            ("empty", b""),
        ]
        for name, body in rows:
            with self.subTest(name):
                self.assertEqual(self.kit.report(body), 400)
        self.assertEqual(stored(self.kit.database), [])

    def test_fields_not_known_are_passed_over(self):
        body = b"zz=%00%01&%3Cscript%3E=1&=&x&" + report_body() + b"&from2=bad%01&I=lower&route%5B%5D=x"
        self.assertEqual(self.kit.report(body), 204)
        self.assertEqual(len(stored(self.kit.database)), 1)

    def test_only_a_post_is_taken(self):
        for method in ("GET", "PUT", "DELETE"):
            with self.subTest(method):
                status, headers, _ = self.kit.request(method, "/external/report.php?" + report_body().decode())
                self.assertEqual((status, headers["Allow"]), (405, "POST"))
        self.assertEqual(stored(self.kit.database), [])

    def test_bodies_over_2_kib_are_refused_unread(self):
        def padded(size):
            body = report_body() + b"&pad="
            return body + b"x" * (size - len(body))

        self.assertEqual(self.kit.report(padded(2048)), 204)
        rows = [("one byte over", padded(2049), {}),
                ("1 MiB", padded(1 << 20), {}),
                ("chunked, no length given", b"%x\r\n%s\r\n0\r\n\r\n" % (3000, padded(3000)),
                 {"Transfer-Encoding": "chunked"})]
        for name, body, headers in rows:
            with self.subTest(name):
                headers = dict({"Content-Type": "application/x-www-form-urlencoded"}, **headers)
                status = self.kit.request("POST", "/external/report.php", body, headers)[0]
                self.assertEqual(status, 413)
        self.assertEqual(len(stored(self.kit.database)), 1)

    def test_the_61st_report_of_an_hour_is_refused(self):
        for n in range(60):
            self.assertEqual(self.kit.report(report_body(ms=str(n))), 204, n)
        status, headers, _ = self.kit.request("POST", "/external/report.php", report_body(ms="60"))
        self.assertEqual((status, headers["Retry-After"]), (429, "3600"))
        self.assertEqual(self.kit.report(report_body(ms="61")), 429)
        self.assertEqual(len(stored(self.kit.database)), 60)
        self.assertEqual(stored(self.kit.database, "SELECT MAX(ms) FROM reports"), [(59,)])
        # Another install is not held back, nor one whose reports are an hour old.
        self.assertEqual(self.kit.report(report_body(i=install_id(2))), 204)
        with sqlite3.connect(self.kit.database) as db:
            db.execute("UPDATE reports SET received_at = received_at - 3600 WHERE ms < 5")
        for n in range(5):
            self.assertEqual(self.kit.report(report_body(ms=str(100 + n))), 204)
        self.assertEqual(self.kit.report(report_body(ms="200")), 429)

    def test_reports_at_once_stop_at_the_limit(self):
        with Kit({}, env={"PHP_CLI_SERVER_WORKERS": "4"}) as kit:
            statuses = post_concurrently(kit, [report_body(ms=str(n)) for n in range(80)]
                                         + [report_body(i=install_id(n)) for n in range(40)])
            self.assertEqual((statuses[:80].count(204), statuses[:80].count(429), statuses[80:]), (60, 20, [204] * 40))
            self.assertEqual(len(stored(kit.database)), 100)


class StorageSettingsTest(unittest.TestCase):
    def test_off_keeps_nothing(self):
        with Kit({"fleet_dsn": "off"}) as kit:
            self.assertEqual(kit.report(report_body()), 404)
            self.assertEqual(kit.request("GET", "/fleet/")[0], 503)
            self.assertFalse(os.path.exists(kit.database))

    def test_the_environment_names_the_store_and_a_failing_one_answers_503(self):
        with tempfile.TemporaryDirectory() as elsewhere:
            database = os.path.join(elsewhere, "fleet.db")
            with Kit({"fleet_dsn": "sqlite:/nonexistent/fleet.db"}, env={"CORVANE_FLEET_DSN": "sqlite:" + database}) as kit:
                self.assertEqual(kit.report(report_body()), 204)
                self.assertEqual(len(stored(database)), 1)
                self.assertFalse(os.path.exists(kit.database))
            with Kit({"fleet_dsn": "sqlite:/nonexistent/fleet.db"}) as kit:
                self.assertEqual(kit.report(report_body()), 503)
                self.assertEqual(kit.request("GET", "/fleet/")[0], 503)
                with open(os.path.join(kit.folder, "php.log"), "rb") as log:
                    self.assertIn(b"corvane fleet storage failed", log.read())

    def test_a_store_inside_the_document_root_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            os.symlink(os.path.join(reference_service.SERVER_ROOT, "external"), os.path.join(root, "external"))
            with Kit({"fleet_dsn": "sqlite:" + os.path.join(root, "fleet.sqlite")}, root=root) as kit:
                self.assertEqual(kit.report(report_body()), 503)
                self.assertEqual(sorted(os.listdir(root)), ["external"])


class UpdateRequestTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.reply_file = os.path.join(self.folder.name, "reply")
        with open(self.reply_file, "wb") as f:
            f.write(REPLY)

    def tearDown(self):
        self.folder.cleanup()

    def seen(self, kit):
        return stored(kit.database, "SELECT id, first_seen, last_seen, offered_version, installed_version FROM pcs")

    def test_without_an_install_id_nothing_changes(self):
        with Kit({"update_reply_file": self.reply_file}) as kit:
            for target in ("/external/update.php?sistema=M", "/external/update.php?sistema=M&n=x"):
                status, headers, body = kit.request("GET", target)
                self.assertEqual((status, body, headers["Content-Length"]), (200, REPLY, str(len(REPLY))))
            self.assertFalse(os.path.exists(kit.database), "storage opened")

    def test_an_install_id_is_recorded_with_the_version_offered(self):
        with Kit({"update_reply_file": self.reply_file}) as kit:
            before = int(time.time())
            self.assertEqual(kit.request("GET", "/external/update.php?sistema=M&i=" + INSTALL_ID)[::2], (200, REPLY))
            [(pc, first, last, offered, installed)] = self.seen(kit)
            self.assertEqual((pc, offered, installed), (INSTALL_ID, "2.0 beta é", None))
            self.assertTrue(before <= first == last <= time.time())
            with sqlite3.connect(kit.database) as db:
                db.execute("UPDATE pcs SET first_seen = 1, last_seen = 1")
            with open(self.reply_file, "wb") as f:
                f.write(b"#,2.1,$00000001\r\n")
            kit.request("GET", "/external/update.php?sistema=M&i=" + INSTALL_ID)
            [(pc, first, last, offered, _)] = self.seen(kit)
            self.assertEqual((first, offered), (1, "2.1"))
            self.assertGreaterEqual(last, before)
            # Nothing published: still seen, with no version offered.
            os.unlink(self.reply_file)
            self.assertEqual(kit.request("GET", "/external/update.php?sistema=M&i=" + install_id(2))[0], 503)
            self.assertIn((install_id(2), None), [(row[0], row[3]) for row in self.seen(kit)])

    def test_a_malformed_install_id_is_passed_over(self):
        with Kit({"update_reply_file": self.reply_file}) as kit:
            for i in (INSTALL_ID[:21], INSTALL_ID + "A", "%3Cscript%3E", INSTALL_ID[:21] + "%0A", ""):
                with self.subTest(i):
                    self.assertEqual(kit.request("GET", "/external/update.php?sistema=M&i=" + i)[::2], (200, REPLY))
            self.assertEqual(kit.request("GET", "/external/update.php?sistema=M&i[]=" + INSTALL_ID)[::2],
                             (200, REPLY))
            self.assertEqual(self.seen(kit), [])

    def test_a_failing_store_never_touches_the_reply_signed_or_not(self):
        key = os.path.join(self.folder.name, "service.key")
        subprocess.run(["minisign", "-G", "-W", "-p", key + ".pub", "-s", key], check=True, stdout=subprocess.DEVNULL)
        for name, dsn in (("no such folder", "sqlite:/nonexistent/fleet.db"),
                          ("no such server", "mysql:unix_socket=/nonexistent/socket;dbname=fleet")):
            for signed in (False, True):
                settings = {"update_reply_file": self.reply_file, "fleet_dsn": dsn}
                if signed:
                    settings["service_secret_key_file"] = key
                with self.subTest(name, signed=signed), Kit(settings) as kit:
                    target = "/external/update.php?sistema=M&i=" + INSTALL_ID + "&n=" + "A" * 43
                    status, headers, body = kit.request("GET", target)
                    self.assertEqual((status, body, headers["Content-Length"]), (200, REPLY, str(len(REPLY))))
                    signatures = headers.get_all(service_signer.HEADER) or []
                    self.assertEqual(signatures,
                                     [service_signer.signature_value(key, target, REPLY)] if signed else [])


def php(code):
    """What PHP prints running CODE with the fleet page's functions loaded."""
    run = subprocess.run(["php", "-r", "require %r; %s" % (os.path.join(SOURCE_ROOT, "server", "fleet_page.php"), code)],
                         capture_output=True, check=True, env={"PATH": os.environ["PATH"]})
    return run.stdout


def basic(user, password):
    return {"Authorization": "Basic " + base64.b64encode((user + ":" + password).encode()).decode()}


class PageAccessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.hash = php("echo password_hash('right horse', PASSWORD_DEFAULT);").decode()

    def test_credentials_rows(self):
        right, wrong = basic("anyone", "right horse"), basic("anyone", "wrong horse")
        rows = [
            # (settings, headers, source address, status)
            ({"fleet_password_hash": self.hash}, {}, "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash}, wrong, "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash}, right, "127.0.0.1", 200),
            ({"fleet_password_hash": self.hash}, right, "127.0.0.2", 200),
            ({"fleet_password_hash": self.hash}, basic("anyone", ""), "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash}, {"Authorization": "Basic !!!!"}, "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash}, {"Authorization": "Basic " + base64.b64encode(b"nocolon").decode()},
             "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash}, {"Authorization": "Bearer right horse"}, "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash, "fleet_user_name": "ops"}, right, "127.0.0.1", 401),
            ({"fleet_password_hash": self.hash, "fleet_user_name": "ops"}, basic("ops", "right horse"), "127.0.0.1",
             200),
            ({"fleet_password_hash": self.hash, "fleet_user_name": "ops"}, basic("ops", "wrong horse"), "127.0.0.1",
             401),
            ({}, {}, "127.0.0.1", 200),
            ({}, right, "127.0.0.2", 403),
            ({}, {}, "127.0.0.2", 403),
        ]
        for settings, headers, source, status in rows:
            with self.subTest(settings=sorted(settings), headers=headers, source=source), Kit(settings) as kit:
                for target in ("/fleet/", "/fleet/?csv=failures"):
                    got, answer_headers, body = kit.request("GET", target, headers=headers, source=source)
                    self.assertEqual(got, status, target)
                    if status == 401:
                        self.assertEqual(answer_headers["WWW-Authenticate"], 'Basic realm="Corvane fleet", charset="UTF-8"')
                    if status != 200:
                        self.assertNotIn(b"<table", body)
                        self.assertNotIn(b"result,", body)

    def test_the_decision_for_addresses_no_test_can_send_from(self):
        rows = [("::1", 200), ("::ffff:127.0.0.1", 200), ("10.0.0.1", 403), ("127.0.0.2", 403), ("", 403),
                ("2001:db8::1", 403)]
        for remote, status in rows:
            with self.subTest(remote):
                self.assertEqual(php("echo fleet_page_access(null, null, %r, null);" % remote), str(status).encode())


class CsvCellTest(unittest.TestCase):
    def test_cells_are_quoted_and_formulas_guarded(self):
        rows = [("plain", "plain"), ("=1+2", "'=1+2"), ("+1", "'+1"), ("-1", "'-1"), ("@SUM(A1)", "'@SUM(A1)"),
                ("\tx", "'\tx"), ("a,b", '"a,b"'), ('say "hi"', '"say ""hi"""'), ("a\nb", '"a\nb"'),
                ('=HYPERLINK("x","y")', '"\'=HYPERLINK(""x"",""y"")"'), ("", ""), ("é", "é")]
        for cell, written in rows:
            with self.subTest(cell):
                self.assertEqual(php("echo fleet_csv_cell(%s);" % php_string(cell)).decode(), written)
        # Counts are never taken for formulas.
        self.assertEqual(php("echo fleet_csv_cell(-5);"), b"-5")


def php_string(text):
    return "base64_decode('%s')" % base64.b64encode(text.encode()).decode()


def days_ago(days):
    return str(days * 86400)


class PageTablesTest(unittest.TestCase):
    """A small fleet whose every table has a known answer: A to G below, each a PC."""

    @classmethod
    def setUpClass(cls):
        cls.kit = Kit({}, reply=b"#,2.0,$00000001\r\n")
        a, b, c, d, e, f, g = (install_id(n) for n in range(1, 8))
        reports = [
            report_body(i=a, bytes="1000"),  # updated, whole files
            report_body(i=b, bytes="400", route="whole,patch"),  # updated, the product by patch
            *[report_body(i=c, result="failed", stage="product", code="crc") for _ in range(3)],
            *[report_body(i=d, result="failed", stage="library", code="sha256") for _ in range(2)],
            report_body(i=d, bytes="300", route="patch"),  # at last: no failed start in a row left
            report_body(i=f, bytes="1000", age=days_ago(3)),  # the first to have 2.0, three days ago
            report_body(i=g, result="failed", stage="service", code="timeout", age=days_ago(8)),
        ]
        for body in reports:
            assert cls.kit.report(body) == 204
        cls.kit.request("GET", "/external/update.php?sistema=M&i=" + e)  # seen, never reporting
        now = int(time.time())
        with sqlite3.connect(cls.kit.database) as db:
            db.execute("UPDATE pcs SET last_seen = ? WHERE id = ?", (now - 3 * 86400, f))
            db.execute("UPDATE pcs SET last_seen = ? WHERE id = ?", (now - 10 * 86400, g))
            [(cls.today,)] = db.execute("SELECT day FROM reports WHERE install_id = ?", (a,)).fetchall()
        cls.c = c

    @classmethod
    def tearDownClass(cls):
        cls.kit.close()

    def csv(self, table):
        status, headers, body = self.kit.request("GET", "/fleet/?csv=" + table)
        self.assertEqual((status, headers["Content-Type"]), (200, "text/csv; charset=utf-8"))
        self.assertEqual(headers["Content-Disposition"], 'attachment; filename="fleet-%s.csv"' % table)
        self.assertTrue(body.endswith(b"\r\n"))
        return list(csv.reader(io.StringIO(body.decode(), newline="")))[1:]

    def test_each_table_counts_the_fixture(self):
        def day(offset):
            return time.strftime("%Y-%m-%d", time.gmtime((self.today - offset) * 86400))

        self.assertEqual(self.csv("seen"), [["last 24 hours", "5"], ["last 7 days", "6"], ["last 28 days", "7"]])
        self.assertEqual(self.csv("versions"), [["2.0", "3", "60.0%"], ["(no report)", "1", "20.0%"],
                                                ["1.0", "1", "20.0%"]])
        self.assertEqual(self.csv("adoption"), [[day(3), "1", "1", "100.0%"], [day(2), "0", "0", ""],
                                                [day(1), "0", "0", ""], [day(0), "4", "3", "75.0%"]])
        failures = self.csv("failures")
        self.assertEqual([row[:5] for row in failures], [["failed", "product", "crc", "3", "1"],
                                                         ["failed", "library", "sha256", "2", "1"]])
        self.assertTrue(all(row[5].endswith(" UTC") for row in failures))
        self.assertEqual([row[:5] for row in self.csv("streaks")], [[self.c, "3", "1.0", "product", "crc"]])
        self.assertEqual(self.csv("patches"), [["2.0", "patch", "1", "300", "0", "", "no whole update to compare"],
                                               ["2.0", "whole,patch", "1", "400", "2", "1000", "600"]])

    def test_the_page_shows_the_same_tables(self):
        status, headers, body = self.kit.request("GET", "/fleet/")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
        self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
        page = body.decode()
        for name in ("seen", "versions", "adoption", "failures", "streaks", "patches"):
            self.assertIn('<a href="?csv=%s">CSV</a>' % name, page)
        self.assertIn('<tr><td>failed</td><td>product</td><td>crc</td><td class="n">3</td><td class="n">1</td>', page)
        self.assertIn('<tr><td>2.0</td><td>whole,patch</td><td class="n">1</td><td class="n">400</td>'
                      '<td class="n">2</td><td class="n">1000</td><td class="n">600</td></tr>', page)
        self.assertEqual(page.count('fill="#1570ef"'), 4, "one bar a day since 2.0 was first installed")

    def test_an_unknown_table_is_not_found(self):
        for target in ("/fleet/?csv=pcs", "/fleet/?csv[]=seen", "/fleet/?csv=" + urllib.parse.quote("../seen")):
            with self.subTest(target):
                self.assertEqual(self.kit.request("GET", target)[0], 404)
        self.assertEqual(self.kit.request("POST", "/fleet/", b"")[0], 405)


class CsvGuardTest(unittest.TestCase):
    def test_what_reports_carried_is_never_a_formula(self):
        with Kit({}) as kit:
            for _ in range(3):
                self.assertEqual(kit.report(report_body(result="failed", stage="product", code="-x",
                                                        **{"from": '=SUM(1,"2")'})), 204)
            versions = kit.request("GET", "/fleet/?csv=versions")[2].decode()
            streaks = kit.request("GET", "/fleet/?csv=streaks")[2].decode()
        self.assertEqual(versions, 'version,PCs,share\r\n"\'=SUM(1,""2"")",1,100.0%\r\n')
        self.assertTrue(streaks.startswith('install id,failed starts,installed,last stage,last code,last report\r\n'
                                           '%s,3,"\'=SUM(1,""2"")",product,\'-x,' % INSTALL_ID), streaks)


if __name__ == "__main__":
    unittest.main(verbosity=2)
