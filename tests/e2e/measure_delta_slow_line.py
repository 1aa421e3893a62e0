#!/usr/bin/python3
"""Measures, outside the test gate, what a delta patch saves on a slow line: the product update
through the real launchers against pyftpdlib held to 64 KB/s, once by the patch from an older
release (the delta-updates build) and once by the whole file (the default build), both built
with limits that wait through the throttled handler's pauses (tests/e2e/CMakeLists.txt, the
slow-line launchers). The product is the test product grown to 2 MiB with bytes that do not
compress; the older release differs from it in a few hundred bytes; the library is current and gets a patch from itself. An update's time
runs from the launcher's first FTP connection to the end of its last transfer (the server's
clock, --log-times). Prints both times and their ratio (goal: at most 1/5); exits 1 when the
ratio is past the goal.

usage: measure_delta_slow_line.py [--size-mib N] [--rate BYTES] <e2e_test.py options>
  with --launcher build-test/tests/e2e/slow-line/Atualizador
       --delta-launcher build-test/tests/e2e/slow-line-delta/Atualizador --zstd /usr/bin/zstd
"""
import argparse
import os
import random
import sys
import tempfile

import e2e_test

GOAL = 1 / 5


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size-mib", type=float, default=2.0)
    parser.add_argument("--rate", type=int, default=64 * 1024)
    options, rest = parser.parse_known_args()
    config, _ = e2e_test.parse_config(rest)
    if not config.delta_launcher or not config.zstd:
        sys.exit("measure_delta_slow_line: --delta-launcher and --zstd are needed")
    e2e_test.RUN_LIMIT = 60 + 2 * options.size_mib * 1024 * 1024 / options.rate

    # The test product with an overlay after its image: its version resource stays readable.
    with open(config.product, "rb") as f:
        product = f.read()
    product += random.Random(19).randbytes(int(options.size_mib * 1024 * 1024) - len(product))
    grown = tempfile.NamedTemporaryFile(suffix=".exe", delete=False)
    grown.write(product)
    grown.close()
    config.product = grown.name
    e2e_test.CONFIG = config

    e2e_test.LauncherTest.setUpClass()
    try:
        test = e2e_test.LauncherTest("test_delta_update_scenarios")
        library = test.library
        old_product = test.older_release(product)
        patches = {
            "corvane.exe.%08x.zst" % e2e_test.crc32(old_product): test.make_patch(old_product, product, "zstd"),
            # The library did not change: its patch is one from the release to itself.
            "libmySQL.dll.%08x.zst" % e2e_test.crc32(library): test.make_patch(library, library, "zstd",
                                                                                "libmySQL.dll"),
        }
        installed = {"corvane.exe": old_product, "libmySQL.dll": library}

        line = ["--rate", str(options.rate), "--log-times"]

        def update_time(row):
            """The seconds from the first FTP connection to the end of the last transfer."""
            outcome = test.run_launcher(row)
            if test.installed("corvane.exe") != product:
                sys.exit("measure_delta_slow_line: %s did not install the product: %s"
                         % (row.name, outcome.journal[-4:] + outcome.ftp[-6:]))
            times = [(float(entry.split(" ", 1)[0]), entry.split(" ", 1)[1]) for entry in outcome.ftp]
            first = next(at for at, what in times if what == "CONNECT")
            last = max(at for at, what in times if what.startswith("SENT-FILE "))
            return last - first, [what for _, what in times if what.startswith("SENT-FILE ")]

        whole, whole_files = update_time(e2e_test.Row("whole file", installed=installed, served=patches,
                                                      ftp_options=line))
        delta, delta_files = update_time(e2e_test.Row("patch", installed=installed, served=patches,
                                                      ftp_options=line, launcher=config.delta_launcher))
        if whole_files != ["SENT-FILE libmySQL.dll", "SENT-FILE corvane.exe"] or \
                delta_files != ["SENT-FILE " + name for name in sorted(patches, reverse=True)]:
            sys.exit("measure_delta_slow_line: unexpected transfers %s, %s" % (whole_files, delta_files))
    finally:
        e2e_test.LauncherTest.tearDownClass()
        os.unlink(grown.name)

    patch_size = len(patches["corvane.exe.%08x.zst" % e2e_test.crc32(old_product)])
    ratio = delta / whole
    print("product %d bytes, patch %d bytes (%.2f %%), line %d bytes/s"
          % (len(product), patch_size, 100.0 * patch_size / len(product), options.rate))
    print("update by the whole files  %6.2f s" % whole)
    print("update by the patches      %6.2f s" % delta)
    print("ratio patch / whole file   %.3f (goal at most %.3f)" % (ratio, GOAL))
    sys.exit(0 if ratio <= GOAL else 1)


if __name__ == "__main__":
    main()
