"""How soon the operator's page answers, on Linux and under Wine side by
side: korvane-run --loop --ui against the simulated tester in real time,
a short plan (the cell with a random LAC, the switch-off, the cell again, the
switch-off: about 1.2 s), and headless Chromium (Selenium, as the page's
tests drive it) on the page. In the browser, with its own clock:

  - Start to the first step: from the click on Start to the first event of
    the browser's stream (an EventSource on /api/events) in which a step of
    the new run is under way or done; the tester's opening is in it;
  - change to event: from each change of the state (`changed_unix_ms`) to
    the event's arrival in the stream, over every event of the runs.

    python3 bench/page_latency.py [--linux KORVANE_RUN] [--wine STATION_DIR] [--runs N]

STATION_DIR holds korvane-run.exe with Korvane.dll and the simulator's
driver DLLs (build-windows/tests/windows/korvane_run); WINEPREFIX as the
Windows leg sets it. Prints min/median/max of each figure for each."""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ui"))
import test_page  # noqa: E402
from test_page import Station, browser, close, wait  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PLAN = "cell lac=random\nswitchoff\ncell\nswitchoff\n"

# A stream of the browser's own beside the page's; the click's time and the
# first step's, on the browser's clock.
LISTEN = """
window.bench = {clicked: null, first: null, delays: []};
const source = new EventSource('/api/events');
source.onmessage = (event) => {
  const now = Date.now(), state = JSON.parse(event.data), bench = window.bench;
  if (bench.clicked === null) return;
  bench.delays.push(now - state.changed_unix_ms);
  const begun = state.run.verdict === null && state.run.steps.some((step) => step.state !== 'waiting');
  if (bench.first === null && begun) bench.first = now;
};
"""
CLICK = "window.bench = {clicked: Date.now(), first: null, delays: []}; document.getElementById('start').click();"


def measure(command, runs):
    test_page.PROGRAM = command
    with tempfile.TemporaryDirectory() as folder:
        plan = os.path.join(folder, "short.plan")
        with open(plan, "w") as f:
            f.write(PLAN)
        station = Station(folder, "--plan", plan)
        chrome = None
        firsts, delays = [], []
        try:
            chrome = browser()
            chrome.get(station.url)
            wait(chrome, lambda c: c.find_element(By.ID, "start").is_enabled(), 30)
            chrome.execute_script(LISTEN)
            time.sleep(0.5)  # its stream connected
            for run in range(1, runs + 2):  # the first warms up
                chrome.execute_script(CLICK)
                station.wait_for(lambda s: s["counts"]["runs"] == run and s["state"] == "waiting", 60, "the run")
                wait(chrome, lambda c: c.find_element(By.ID, "start").is_enabled(), 10)
                time.sleep(0.2)  # the last events in
                bench = chrome.execute_script("return window.bench")
                if run > 1:
                    firsts.append(bench["first"] - bench["clicked"])
                    delays += bench["delays"]
        finally:
            if chrome:
                close(chrome)
            station.finish()
    return firsts, delays


def spread(values):
    return f"{min(values):5.0f} {statistics.median(values):5.0f} {max(values):5.0f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--linux", help="korvane-run of the Linux build")
    parser.add_argument("--wine", help="the folder of korvane-run.exe and its DLLs")
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    runs = max(3, min(arguments.runs, 50))
    commands = {}
    if arguments.linux:
        commands["Linux"] = [os.path.abspath(arguments.linux)]
    if arguments.wine:
        commands["Wine"] = ["wine", os.path.join(os.path.abspath(arguments.wine), "korvane-run.exe")]
    if not commands:
        parser.error("give --linux, --wine or both")
    figures = {name: measure(command, runs) for name, command in commands.items()}
    print(f"{runs} runs of a 4-step plan in real time, started from the page; ms, min median max")
    print(f"  {'':24}" + "".join(f"{name:>20}" for name in figures))
    print(f"  {'Start to the first step':24}" + "".join(f"{spread(f[0]):>20}" for f in figures.values()))
    print(f"  {'change to event':24}" + "".join(f"{spread(f[1]):>20}" for f in figures.values()))
    print(f"  {'events':24}" + "".join(f"{len(f[1]):>20}" for f in figures.values()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
