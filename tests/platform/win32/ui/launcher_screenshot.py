#!/usr/bin/python3
"""Starts the Windows launcher under Wine on the current X display, takes a screenshot of the
screen once its window is up and before the first timer tick, and checks the window's client
area on it: its size, the splash picture drawn and clipped to its control, the label's letters
over the picture and the progress bar's frame. Saves the screenshot (PNG) for a look.

usage: launcher_screenshot.py WINE_RUNNER LAUNCHER WINDOW_TOOL OUTPUT_PNG
"""
import os
import subprocess
import sys
import tempfile
import time

CAPTION = "Corvane"


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    assert fields[0] == b"P6" and fields[3] == b"255", "a binary 8-bit PPM"
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:]


def main():
    wine, launcher, window_tool, output = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="corvane-shot-")
    # A Wine server left from another display would put the window there: start afresh.
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    env = dict(os.environ, CORVANE_TEST_JOURNAL=os.path.join(work, "journal"))
    started = time.monotonic()
    process = subprocess.Popen([wine, launcher], env=env, cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        description = subprocess.run([wine, window_tool, "--describe", CAPTION, "15000"], env=env, check=True,
                                     stdout=subprocess.PIPE, timeout=60).stdout.decode().split("\n")
        values = {line.split()[0]: [int(v) for v in line.split()[1:]] for line in description if line.strip()}
        left, top, width, height = values["client"]
        face, text = tuple(values["face"]), tuple(values["text"])
        time.sleep(0.5)  # the first paint
        shot = os.path.join(work, "screen.ppm")
        subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:" + shot], check=True, timeout=30)
        shot_taken = time.monotonic() - started
        subprocess.run([wine, window_tool, CAPTION, "5000"], env=env, check=True, timeout=60)
        process.wait(30)
    finally:
        if process.poll() is None:
            process.kill()
        subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, left, top), output], check=True)
    print("screenshot of the client area: %s (taken %.1f s after start)" % (output, shot_taken))

    screen_width, _, pixels = read_ppm(shot)

    def pixel(x, y):
        at = 3 * ((top + y) * screen_width + left + x)
        return tuple(pixels[at:at + 3])

    def count(x0, y0, x1, y1, wanted):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if pixel(x, y) == wanted)

    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    check((width, height) == (538, 336), "client area %dx%d, not 538x336" % (width, height))
    check(count(8, 8, 529, 281, face) < 521 * 273 // 2, "the splash picture is drawn")
    check(count(529, 8, 538, 250, face) == 9 * 242, "the picture is clipped at the control's right edge")
    check(count(0, 281, 538, 287, face) == 538 * 6, "the picture is clipped at the control's bottom edge")
    check(count(0, 0, 8, 336, face) == 8 * 336, "nothing drawn left of the picture")
    ink = count(416, 256, 524, 281, text)
    check(150 < ink < 108 * 25 // 2, "the label's letters over the picture (%d text-coloured pixels)" % ink)
    check(count(9, 287, 529, 304, face) < 520 * 17, "the progress bar's frame is drawn")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
