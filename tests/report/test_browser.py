"""The report page in a real browser: headless Chromium (one for the module,
driven by Selenium) opens the generated page; it fails on a script error and
on a chart whose plot area shows none of its data. The page checks itself
after drawing and writes the outcome into #status, which the test reads from
the DOM."""

import collections
import html
import html.parser
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import NoSuchElementException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_records  # noqa: E402
from korvane_report import records as report_records  # noqa: E402

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "tools", "report",
                        "korvane-report")
WINDOW = "1400,4300"


# One headless Chromium for the whole module, driven by Debian's chromedriver: a
# cold start of the browser costs more processor time than drawing a page.
_browser = None


def shared_browser():
    global _browser
    if _browser is None:
        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        if binary is None:
            raise AssertionError("chromium is not installed (Debian package chromium; scripts/install-deps --tests installs it)")
        options = webdriver.ChromeOptions()
        options.binary_location = binary
        profile = tempfile.mkdtemp(prefix="korvane-chromium-")
        for argument in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         f"--user-data-dir={profile}", "--hide-scrollbars", f"--window-size={WINDOW}"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
        _browser = webdriver.Chrome(service=Service(driver), options=options)
        _browser.profile_dir = profile
    return _browser


def tearDownModule():
    global _browser
    if _browser is not None:
        _browser.quit()
        shutil.rmtree(_browser.profile_dir, ignore_errors=True)
        _browser = None


def chromium(page, *options, fragment="", window=WINDOW):
    """Opens the page afresh in the shared browser at the window's size and
    waits for the page's check to write its outcome (at most 30 s). With
    "--dump-dom" returns the DOM; with "--screenshot=PATH" writes a PNG of the
    window there."""
    browser = shared_browser()
    browser.get("about:blank")  # the same page again is loaded again, not moved to its fragment
    width, height = (int(size) for size in window.split(","))
    # The window's size is the page's, as with Chromium's own --window-size: the
    # browser's frame around the page is added. A window already of that size
    # is left as it is: a resize costs the browser about as much as a small page.
    inner = browser.execute_script("return [window.innerWidth, window.innerHeight]")
    if inner != [width, height]:
        browser.set_window_size(width, height)
        inner_width, inner_height = browser.execute_script("return [window.innerWidth, window.innerHeight]")
        browser.set_window_size(2 * width - inner_width, 2 * height - inner_height)
    browser.get("file://" + os.path.abspath(page) + fragment)
    try:
        WebDriverWait(browser, 30).until(
            lambda b: b.find_element(By.ID, "status").get_attribute("data-status") != "pending")
    except (NoSuchElementException, TimeoutException):
        pass  # the DOM as it stands says what went wrong
    for option in options:
        if option == "--dump-dom":
            return browser.page_source
        if option.startswith("--screenshot="):
            if not browser.save_screenshot(option.split("=", 1)[1]):
                raise AssertionError("the screenshot was not written")
            return ""
        raise ValueError(f"chromium: unknown option {option}")
    return ""


def page_status(page, fragment="", window=WINDOW, dom=None):
    dom = dom or chromium(page, "--dump-dom", fragment=fragment, window=window)
    found = re.search(r'<output id="status" data-status="([^"]*)">(.*?)</output>', dom, re.S)
    if found is None:
        raise AssertionError("no status in the page:\n" + dom[-3000:])
    return found.group(1), html.unescape(found.group(2))


class Texts(html.parser.HTMLParser):
    """The text of each element with an id, and the cells of each table row, from a dumped DOM."""

    def __init__(self, dom):
        super().__init__()
        self.by_id, self.rows, self.open = {}, [], []
        self.feed(dom)

    def handle_starttag(self, tag, attributes):
        identity = dict(attributes).get("id")
        if tag == "tr":
            self.rows.append([])
        if tag in ("td", "th") and self.rows:
            self.rows[-1].append("")
        self.open.append((tag, identity))
        if identity:
            self.by_id[identity] = ""

    def handle_endtag(self, tag):
        while self.open and self.open.pop()[0] != tag:
            pass

    def handle_data(self, text):
        for _, identity in self.open:
            if identity:
                self.by_id[identity] += text
        if self.rows and self.rows[-1] and any(tag in ("td", "th") for tag, _ in self.open):
            self.rows[-1][-1] += text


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
        cls.records = [r for r in make_records.make_records(400) if report_records.simulated(r) is None]
        # A dual-band run that failed: power on two bands and a sensitivity search.
        cls.shown = next(r for r in reversed(cls.records)
                         if r["verdict"] == "FAIL" and any(row["quantity"] == "sensitivity" for row in r["rows"]))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_every_chart_shows_its_data_without_a_script_error(self):
        quantities = len({(row["band"], row["name"], row["low"], row["high"], row.get("arfcn")) for r in self.records
                          for row in r["rows"] if row["value"] is not None and
                          (row["low"] is not None or row["high"] is not None)})
        # yield, Pareto, one histogram per quantity; power on two bands and the sensitivity search
        expected = 2 + quantities + 3
        # The page's check includes the tick labels: inside their canvas, none over another, at the
        # widths of a laptop and of a wide screen (the Pareto's step names once crowded at 1000).
        for window in (WINDOW, "1000,4300", "1920,3000"):
            with self.subTest(window=window):
                status, text = page_status(self.page, fragment="#run=" + self.shown["id"], window=window)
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
             "empty chart: Run yield over time"),
            ("labels too big for their charts", "<script>Chart.defaults.font.size = 60;</script>", "failed",
             "labels overlap: Failing steps (Pareto)"),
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
        base = [r for r in make_records.make_records(40, seed=11) if (r["band"], r["plan"]) == ("gsm900", "default plan")][:3]
        for index, (record, value) in enumerate(zip(base, (huge, -huge, 0.0))):
            record.update(resource="GPIB0::20::INSTR", dry_run=False)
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


def bench_run(run_id, hour, verdict, imei, rows, plan="default plan", resource="GPIB0::20::INSTR", dry_run=False):
    return {"format": 1, "id": run_id, "station": "st1", "band": "gsm900", "plan": plan, "resource": resource,
            "dry_run": dry_run, "imei": imei, "started": f"2026-12-01T{hour:02d}:00:00.000Z", "duration_s": 30.0,
            "verdict": verdict, "rows": rows}


def measured(name, quantity, value, low, high, unit="dBm", result=None, note=""):
    if result is None:
        result = "FAIL" if (low is not None and value < low) or (high is not None and value > high) else "PASS"
    return {"step": name, "line": 1, "band": "GSM900", "name": name, "quantity": quantity, "value": value,
            "value_text": f"{value} {unit}", "unit": unit, "low": low, "high": high, "result": result, "status": 0,
            "note": note}


class PageContentTest(unittest.TestCase):
    """What the page says about a few bench runs: the simulated ones it left
    out, both yields, quantities told apart, the index each one shows, a
    stopped run's heading, and its table of long texts within the page."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="korvane-report-content-")
        modulation = [measured("phase error RMS", "phase_error_rms", 1.5, None, 5.0, "deg"),
                      measured("FER", "fer", 0.01, None, 0.1, "%")]
        runs = [
            bench_run("r1", 8, "FAIL", "A", [measured("power PCL 5", "power", 36.0, 31.0, 35.0), *modulation]),
            bench_run("r2", 9, "PASS", "A", [measured("power PCL 5", "power", 33.2, 31.0, 35.0), *modulation]),
            bench_run("r3", 10, "PASS", "B", [measured("power PCL 5", "power", 33.0, 30.5, 35.5),
                                              measured("phase error RMS", "phase_error_rms", 2.5, None, 5.0, "deg"),
                                              measured("FER", "fer", 0.03, None, 0.1, "%")], plan="bench.plan"),
            bench_run("r4", 11, "ABORTED", "C", [
                # Long texts in every column that wraps: the Note column stays on the page.
                dict(measured("cell bcch=30 level=-60 tch=62 tch-level=-70 timeslot=3 attn-in=0 attn-out=0", "",
                              0, None, None, "", "PASS"), value=None,
                     value_text="BCCH 30 at -60.0 dBm, TCH 62 at -70.0 dBm, timeslot 3, attn-in 0.00 dB from the plan"),
                dict(measured("power PCL 5", "power", 33.1, 31.0, 35.0),
                     value_text="33.1 dBm, attn-in 0.00 dB from the plan over the loss file bench.toml's 1.70 dB",
                     note="measured at /srv/korvane/stations/line1-st2/losses/bench-losses-2026-12.toml's channel 62 "
                          "after the handset settled at PCL 5 for 0.080 s"),
                dict(measured("power PCL 12", "power", 0, 16.0, 22.0, result="ABORTED", note="stopped by signal 15"),
                     value=None, value_text="none"),
                *[dict(measured(step, "", 0, None, None, "", "ABORTED", "not run: the run was stopped"), value=None)
                  for step in ("modulation", "release")]]),
            bench_run("r5", 12, "PASS", None, [], resource="SIM", dry_run=True),
            bench_run("r6", 13, "FAIL", None, [], resource="SIM::scenario=absent"),
        ]
        source = os.path.join(cls.folder, "records")
        os.makedirs(source)
        for run in runs:
            with open(os.path.join(source, run["id"] + ".json"), "w", encoding="utf-8") as file:
                json.dump(run, file)
        page = os.path.join(cls.folder, "report.html")
        made = subprocess.run([sys.executable, LAUNCHER, "--records", source, "-o", page], capture_output=True,
                              text=True)
        if made.returncode != 0:
            raise AssertionError("korvane-report failed: " + made.stderr)
        cls.dom = chromium(page, "--dump-dom", fragment="#run=r4")
        cls.texts = Texts(cls.dom)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_the_page_checks_itself_ok(self):
        self.assertEqual(page_status(None, dom=self.dom)[0], "ok", page_status(None, dom=self.dom)[1])

    def test_dry_and_simulated_runs_are_left_out_and_said_so(self):
        self.assertIn("4 runs from", self.texts.by_id["origin"])
        self.assertIn("left out: 1 dry run and 1 simulated-tester run (korvane-report --include-simulated "
                      "counts them)", self.texts.by_id["origin"])

    def test_run_yield_and_first_pass_yield_are_both_named(self):
        self.assertEqual(self.texts.by_id["run-yield"], "50.0 %run yield (2 of 4 runs passed)")
        # A failed its first run, B passed; C was stopped, which tested no handset to its end.
        self.assertEqual(self.texts.by_id["first-pass-yield"],
                         "50.0 %first-pass yield (1 of 2 handsets passed their first run)")

    def test_each_quantity_is_told_apart_and_shows_the_index_that_fits_it(self):
        table = {cells[0]: cells[1:] for cells in self.texts.rows if len(cells) == 9}
        # Quantity | n, mean, σ, LSL, USL | Index, Value, why
        self.assertEqual(table["GSM900 power PCL 5 (default plan: 31 to 35 dBm)"][0], "3")
        self.assertEqual(table["GSM900 power PCL 5 (default plan: 31 to 35 dBm)"][5], "Cpk")
        self.assertEqual(table["GSM900 power PCL 5 (bench.plan: 30.5 to 35.5 dBm)"][0], "1")
        phase = [1.5, 1.5, 2.5]  # the upper limit 5 deg alone
        cpu = (5.0 - statistics.mean(phase)) / (3 * statistics.stdev(phase))
        self.assertEqual(table["GSM900 phase error RMS"][5:7], ["Cpu", f"{cpu:.2f}"])
        self.assertIn("upper limit only", table["GSM900 phase error RMS"][7])
        self.assertEqual(table["GSM900 FER"][5:7], ["none", ""])
        self.assertIn("error ratio", table["GSM900 FER"][7])

    def test_a_stopped_run_names_the_step_under_way_and_counts_those_not_run(self):
        self.assertEqual(self.texts.by_id["run-heading"], "Run ABORTED power PCL 12; 2 steps not run")


class HistoryPageTest(unittest.TestCase):
    """The page of a results database (korvane-run --import stored the
    records): the figures, alarms and step times, a bounded list whose runs
    link to their own pages, its search by IMEI, and a --run page."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="korvane-report-history-")
        source = os.path.join(cls.folder, "records")
        subprocess.run([sys.executable, make_records.__file__, "--count", "600", "--seed", "9", "--out", source],
                       check=True)
        korvane_run = os.environ.get("KORVANE_RUN") or os.path.join(os.path.dirname(LAUNCHER), os.pardir, os.pardir,
                                                                    "build", "tools", "korvane-run")
        # A handset with its serial, tested with the station's losses and then
        # refused by the retest rule, and a calibration of the station.
        base = next(r for r in reversed(make_records.make_records(600, seed=9)) if report_records.simulated(r) is None)
        losses = {"file": "bench.toml", "sha256": "ab" * 32, "calibrated": "2026-12-01T06:00:00.000Z",
                  "in_force": [{"band": "GSM900", "channel": 62, "uplink_db": 1.5, "downlink_db": 1.25,
                                "attn_in_db": 1.5, "attn_out_db": 1.25}]}
        cls.serial_runs = [dict(base, id="a1" * 16, serial="KV-9001", attempt=4, losses=losses, operator="Olga",
                                golden_check="passed 2026-12-01T06:10:00.000Z"),
                           dict(base, id="a2" * 16, serial="KV-9001", attempt=5, verdict="REWORK", exit_status=1,
                                rows=[], started=base["started"].replace("Z", "1Z")[:23] + "Z"),
                           dict(base, id="a3" * 16, run_kind="calibration", plan="calibration plan", losses=losses)]
        for run in cls.serial_runs:
            with open(os.path.join(source, run["id"] + ".json"), "w", encoding="utf-8") as out:
                json.dump(run, out)
        cls.db = os.path.join(cls.folder, "results.sqlite")
        subprocess.run([korvane_run, "--db", cls.db, "--import", source], check=True, capture_output=True)
        cls.page = os.path.join(cls.folder, "line.html")
        cls.chosen = next(r for r in reversed(make_records.make_records(600, seed=9))
                          if r["verdict"] == "FAIL" and report_records.simulated(r) is None
                          and any(row["quantity"] == "sensitivity" for row in r["rows"]))
        for options in (["-o", cls.page], ["--run", "{id}", "-o", os.path.join(cls.folder, "run-{id}.html")]):
            for run_id in ((cls.chosen["id"], cls.serial_runs[0]["id"]) if "--run" in options else ("",)):
                made = subprocess.run([sys.executable, LAUNCHER, "--db", cls.db,
                                       *[option.replace("{id}", run_id) for option in options]],
                                      capture_output=True, text=True)
                if made.returncode != 0:
                    raise AssertionError("korvane-report failed: " + made.stderr)
                if not run_id:
                    cls.summary_line = made.stdout
        cls.records = [r for r in make_records.make_records(600, seed=9) if report_records.simulated(r) is None]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_the_page_checks_itself_and_links_a_listed_run_to_its_own_page(self):
        dom = chromium(self.page, "--dump-dom", fragment="#run=" + self.chosen["id"])
        status, text = page_status(None, dom=dom)
        self.assertEqual(status, "ok", text)
        texts = Texts(dom)
        self.assertEqual(texts.by_id["run-link"], f"run-{self.chosen['id']}.html")
        self.assertIn("The list holds the latest 200 runs", texts.by_id["r-note"])
        self.assertIn("Bench estimate of the plan's dry run", texts.by_id["bench-estimate"])
        self.assertIn("(whole run)", texts.by_id["time-table"])
        self.assertIn(f"{len(self.records) + 1} runs from", texts.by_id["origin"])

    def test_the_list_is_searched_by_imei(self):
        # The list: the latest 200 runs and every run that did not pass.
        ordered = sorted(self.records, key=lambda r: (r["started"], r["id"]))
        listed = ordered[-200:] + [r for r in ordered[:-200] if r["verdict"] != "PASS"]
        wanted, count = collections.Counter(r["imei"] for r in listed if r["imei"]).most_common(1)[0]
        self.assertGreater(count, 1)
        dom = chromium(self.page, "--dump-dom", fragment="#search=" + urllib.parse.quote(wanted))
        self.assertEqual(page_status(None, dom=dom)[0], "ok")
        self.assertEqual(Texts(dom).by_id["r-count"], f"{count} runs")

    def test_a_handsets_serial_its_refusal_and_the_stations_own_runs_are_listed_not_counted(self):
        dom = chromium(self.page, "--dump-dom", fragment="#search=kv-9001&run=" + self.serial_runs[0]["id"])
        self.assertEqual(page_status(None, dom=dom)[0], "ok")
        texts = Texts(dom)
        self.assertEqual(texts.by_id["r-count"], "2 runs")  # the search takes a serial, in any case
        header = next(cells for cells in texts.rows if cells[:1] == ["Started"])
        self.assertEqual(header[2:5], ["Serial", "Try", "Operator"])
        listed = [cells for cells in texts.rows if len(cells) == len(header) and "KV-9001" in cells]
        self.assertEqual([(cells[3], cells[4], cells[7]) for cells in listed],
                         [("5", "–", "REWORK"), ("4", "Olga", self.serial_runs[0]["verdict"])])
        self.assertEqual((texts.by_id["fact-serial"], texts.by_id["fact-attempt"], texts.by_id["fact-operator"]),
                         ("KV-9001", "4", "Olga"))
        self.assertIn("loss file bench.toml", texts.by_id["fact-losses"])
        self.assertEqual(texts.by_id["reworked"], "1sent to rework (the retest rule: not tested)")
        self.assertTrue(texts.by_id["station-calibration"].startswith("1calibration runs"))
        # Counted in no figure: the runs are those of make_records and the handset's tested run.
        self.assertIn(f"{len(self.records) + 1} runs from", texts.by_id["origin"])
        self.assertIn("1 sent to rework, 1 calibration run(s) of the station listed, not counted", self.summary_line)
        run_page = chromium(os.path.join(self.folder, f"run-{self.serial_runs[0]['id']}.html"), "--dump-dom")
        self.assertEqual((Texts(run_page).by_id["fact-serial"], Texts(run_page).by_id["fact-operator"]),
                         ("KV-9001", "Olga"))
        self.assertIn("golden check passed", Texts(run_page).by_id["fact-losses"])

    def test_a_run_page_draws_the_runs_table_and_charts(self):
        page = os.path.join(self.folder, f"run-{self.chosen['id']}.html")
        dom = chromium(page, "--dump-dom")
        status, text = page_status(None, dom=dom)
        self.assertEqual(status, "ok", text)
        self.assertTrue(Texts(dom).by_id["run-heading"].startswith("Run FAIL"))
        self.assertNotIn('id="run-link"', dom)


if __name__ == "__main__":
    unittest.main()
