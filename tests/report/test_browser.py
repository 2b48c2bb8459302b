"""The report page in a real browser: headless Chromium opens the generated
page; it fails on a script error and on a chart whose plot area shows none of
its data. The page checks itself after drawing and writes the outcome into
#status, which the test reads from the dumped DOM."""

import html
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_records  # noqa: E402

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tools", "report",
                        "korvane-report")
WINDOW = "1400,4300"


def chromium(page, *options, fragment=""):
    """Runs headless Chromium on a fresh profile; returns its standard output."""
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        raise AssertionError("chromium is not installed (Debian package chromium; scripts/install-deps installs it)")
    with tempfile.TemporaryDirectory(prefix="korvane-chromium-") as profile:
        command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={profile}", "--hide-scrollbars", f"--window-size={WINDOW}",
                   "--virtual-time-budget=10000", *options]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        done = subprocess.run(command + ["file://" + os.path.abspath(page) + fragment], capture_output=True,
                              text=True, timeout=180)
    if done.returncode != 0:
        raise AssertionError(f"chromium failed ({done.returncode}): {done.stderr[-2000:]}")
    return done.stdout


def page_status(page, fragment=""):
    dom = chromium(page, "--dump-dom", fragment=fragment)
    found = re.search(r'<output id="status" data-status="([^"]*)">(.*?)</output>', dom, re.S)
    if found is None:
        raise AssertionError("no status in the page:\n" + dom[-3000:])
    return found.group(1), html.unescape(found.group(2))


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="korvane-report-test-")
        records = os.path.join(cls.folder, "records")
        subprocess.run([sys.executable, make_records.__file__, "--count", "400", "--out", records], check=True)
        cls.page = os.path.join(cls.folder, "report.html")
        made = subprocess.run([sys.executable, LAUNCHER, "--records", records, "-o", cls.page],
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise AssertionError("korvane-report failed: " + made.stderr)
        cls.records = make_records.make_records(400)
        # A dual-band run that failed: power on two bands and a sensitivity search.
        cls.shown = next(r for r in reversed(cls.records)
                         if r["verdict"] == "FAIL" and any(row["quantity"] == "sensitivity" for row in r["rows"]))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_every_chart_shows_its_data_without_a_script_error(self):
        quantities = len({(row["band"], row["name"], row["low"], row["high"]) for r in self.records
                          for row in r["rows"] if row["value"] is not None and
                          (row["low"] is not None or row["high"] is not None)})
        # yield, Pareto, one histogram per quantity; power on two bands and the sensitivity search
        expected = 2 + quantities + 3
        status, text = page_status(self.page, fragment="#run=" + self.shown["id"])
        self.assertEqual(status, "ok", text)
        self.assertRegex(text, rf"^ok, {expected} charts drawn in \d+ ms$")

    def test_the_check_catches_a_script_error_and_a_chart_that_draws_nothing(self):
        with open(self.page, encoding="utf-8") as file:
            original = file.read()
        start = "<script>'use strict';"
        self.assertEqual(original.count(start), 1)
        cases = [
            ("script error", "<script>undefinedFunction();</script>", "error", "undefinedFunction"),
            ("charts drawing nothing", "<script>Chart.prototype.draw = function () {};</script>", "failed",
             "empty chart: Yield over time"),
        ]
        for name, injected, expected_status, expected_text in cases:
            with self.subTest(name):
                broken = os.path.join(self.folder, "broken.html")
                with open(broken, "w", encoding="utf-8") as file:
                    file.write(original.replace(start, injected + start))
                status, text = page_status(broken)
                self.assertEqual(status, expected_status)
                self.assertIn(expected_text, text)

    def test_a_page_of_extreme_values_draws_and_checks_itself(self):
        """Limits of 1e200 and of the largest doubles, values at both ends of
        the doubles: every chart draws and the page's sums agree with the
        generator's."""
        folder = os.path.join(self.folder, "extreme")
        os.makedirs(folder)
        huge = sys.float_info.max
        base = make_records.make_records(3, seed=11)
        for index, (record, value) in enumerate(zip(base, (huge, -huge, 0.0))):
            for row in record["rows"]:
                if row["quantity"] == "phase_error_rms":
                    row["high"] = 1e200
                elif row["quantity"] == "frequency_error":
                    row["value"], row["low"], row["high"] = value, -huge, huge
            with open(os.path.join(folder, f"{index}.json"), "w", encoding="utf-8") as file:
                json.dump(record, file)
        page = os.path.join(self.folder, "extreme.html")
        made = subprocess.run([sys.executable, LAUNCHER, "--records", folder, "-o", page],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        status, text = page_status(page, fragment="#run=" + base[0]["id"])
        self.assertEqual(status, "ok", text)

    def test_screenshot(self):
        """The screenshot docs/report.png is taken from (KORVANE_REPORT_SCREENSHOT keeps it)."""
        shot = os.environ.get("KORVANE_REPORT_SCREENSHOT") or os.path.join(self.folder, "report.png")
        if os.path.exists(shot):
            os.unlink(shot)
        chromium(self.page, f"--screenshot={shot}", fragment="#run=" + self.shown["id"])
        with open(shot, "rb") as file:
            head = file.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", head[16:24])
        self.assertEqual(f"{width},{height}", WINDOW)
        self.assertGreater(os.path.getsize(shot), 100_000, "a page of charts does not compress this far")


if __name__ == "__main__":
    unittest.main()
