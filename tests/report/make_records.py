#!/usr/bin/env python3
"""Writes realistic korvane-run records (format 1) for the report's tests and
its 10,000-run measurement: a few stations on two lines, the default plan on
GSM900 and DCS1800 and the dual-band plan with a sensitivity search and a
handover, limits from the GSM tolerance tables, and now and then a handset that
fails (often tested again), a tester that errs, a run that is aborted, or a dry
or simulated-tester run among the bench's.

    make_records.py --count 10000 --out DIR [--seed N]
"""

import argparse
import datetime
import hashlib
import json
import os
import random

STATIONS = ["line1-st1", "line1-st2", "line2-st1", "line2-st2"]
FIRST_DAY = datetime.datetime(2026, 10, 1, 6, 0, tzinfo=datetime.timezone.utc)
DAYS = 60

REFERENCE_SENSITIVITY_DBM = -102.0
TRAFFIC_CHANNELS = {"gsm900": 62, "dcs1800": 698}  # the plans' cells
# The records of the first tenth of the period come from before the rows had
# their ARFCN: the report keeps their rows a quantity of their own.
BEFORE_ARFCN = 0.1
RATIO_LIMITS = {"class_ib": 0.4, "class_ii": 2.0, "fer": 0.1}
LABELS = {"gsm850": "GSM850", "gsm900": "GSM900", "dcs1800": "DCS1800", "pcs1900": "PCS1900"}


def low_band(band):
    return band in ("gsm850", "gsm900")


def pcl_range(band):
    return (5, 19) if low_band(band) else (0, 15)


def nominal_power(band, pcl):
    return (33.0 if low_band(band) else 30.0) - 2.0 * (pcl - pcl_range(band)[0])


def power_tolerance(band, pcl):
    if pcl == pcl_range(band)[0]:
        return 2.0
    if low_band(band):
        return 3.0 if pcl <= 15 else 5.0
    if pcl <= 8:
        return 3.0
    return 4.0 if pcl <= 13 else 5.0


def time_text(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + f"{moment.microsecond // 1000:03d}Z"


class RunWriter:
    """Builds one record row by row on a running clock."""

    def __init__(self, rng, started, band, handset_bias, receiver_loss, with_arfcn=True):
        self.rng = rng
        self.with_arfcn = with_arfcn
        self.clock = started
        self.band = band
        self.bias = handset_bias  # a handset's own transmitter offset, so some fail
        self.loss = receiver_loss  # dB the receiver is worse than a good one
        self.rows = []

    def add(self, step, line, name, quantity, value=None, unit="", low=None, high=None,
            decimals=1, value_text=None, seconds=0.5, **extra):
        result = "PASS"
        if value is not None and ((low is not None and value < low) or (high is not None and value > high)):
            result = "FAIL"
        row = {
            "step": step, "line": line, "band": LABELS[self.band] if quantity not in ("open", "close") else "",
            "name": name, "quantity": quantity, "pcl": extra.pop("pcl", None),
            "level_dbm": extra.pop("level_dbm", None),
            "value": None if value is None else round(value, decimals),
            "value_text": value_text if value_text is not None else (
                "none" if value is None else f"{value:.{decimals}f}" + (f" {unit}" if unit else "")),
            "unit": unit, "low": low, "high": high, "result": result, "status": 0,
            "note": "outside the limits" if result == "FAIL" else "",
            "started": time_text(self.clock), "duration_s": seconds,
        }
        row.update(extra)
        if self.with_arfcn:
            row["arfcn"] = TRAFFIC_CHANNELS[self.band] if row["band"] else None
        self.clock += datetime.timedelta(seconds=seconds)
        self.rows.append(row)
        return row

    def power(self, step, line, pcls):
        for pcl in pcls:
            nominal, tolerance = nominal_power(self.band, pcl), power_tolerance(self.band, pcl)
            value = nominal + self.rng.gauss(self.bias * (1 + (pcl - pcl_range(self.band)[0]) / 8), 0.35)
            self.add(step, line, f"power PCL {pcl}", "power", value, "dBm", nominal - tolerance,
                     nominal + tolerance, pcl=pcl, seconds=1.2)

    def modulation(self, step, line):
        self.add(step, line, "phase error RMS", "phase_error_rms", abs(self.rng.gauss(1.6, 0.6)), "deg",
                 None, 5.0)
        self.add(step, line, "phase error peak", "phase_error_peak", abs(self.rng.gauss(6.5, 2.2)), "deg",
                 None, 20.0)
        self.add(step, line, "frequency error", "frequency_error", self.rng.gauss(0.0, 0.025), "ppm",
                 -0.1, 0.1, decimals=3)

    def error_ratios(self, step, line, level):
        at = f" at {level:.1f} dBm"
        margin = level - (REFERENCE_SENSITIVITY_DBM - 4.0) - self.loss
        ratios = self.ratios(margin)
        for key, name in (("class_ib", "class Ib RBER"), ("class_ii", "class II RBER"), ("fer", "FER")):
            self.add(step, line, name + at, key + "_ber" if key != "fer" else "fer", ratios[key], "%", None,
                     RATIO_LIMITS[key], decimals=3, level_dbm=level, seconds=2.5)

    def ratios(self, margin_db):
        """Error ratios in % that grow as the level nears the handset's floor."""
        scale = 10 ** (-margin_db / 3.0)
        return {key: max(0.0, round(limit * 0.4 * scale * self.rng.uniform(0.7, 1.3), 4))
                for key, limit in RATIO_LIMITS.items()}

    def sensitivity(self, step, line, start, stop):
        points, lowest_met, note = [], None, "limits still met at the end of the search"
        level = start
        while level >= stop:
            r = self.ratios(level - (REFERENCE_SENSITIVITY_DBM - 4.0) - self.loss)
            points.append({"level_dbm": level, "class_ib": r["class_ib"], "class_ii": r["class_ii"],
                           "fer": r["fer"]})
            if all(r[key] <= RATIO_LIMITS[key] for key in RATIO_LIMITS):
                lowest_met = level
                level -= 1.0
                continue
            note = f"limits exceeded at {level:.1f} dBm"
            break
        row = self.add(step, line, "sensitivity", "sensitivity", lowest_met, "dBm", None,
                       REFERENCE_SENSITIVITY_DBM, seconds=2.5 * len(points), points=points,
                       point_limits=dict(RATIO_LIMITS))
        row["note"] = note if row["result"] == "PASS" else row["note"]


def default_plan(writer, rng):
    band = writer.band
    top, bottom = pcl_range(band)
    writer.add("cell", 0, f"cell {LABELS[band]}", "configure", seconds=3.0)
    writer.add("call 3", 0, "call", "call", seconds=rng.uniform(4, 9))
    writer.power(f"power {top} {(top + bottom) // 2} {bottom}", 0, [top, (top + bottom) // 2, bottom])
    writer.modulation("modulation", 0)
    writer.add("rxlevel", 0, "receive level", "rx_level", -85.0 + round(rng.gauss(0, 1.0)), "dBm",
               -89.0, -81.0, decimals=0, seconds=1.0)
    writer.error_ratios("errors -102 frames=500", 0, -102.0)
    writer.add("imei", 0, "IMEI", "imei", value_text=f"35{rng.randrange(10**4):04d} 12 {rng.randrange(10**6):06d} 0")
    writer.add("release", 0, "release", "release")
    writer.add("switchoff", 0, f"switch off {LABELS[band]}", "switch_off")


def dual_band_plan(writer, rng):
    writer.add("cell bcch=30 tch=62", 9, "cell GSM900", "configure", seconds=3.0)
    writer.add("call 3", 11, "call", "call", seconds=rng.uniform(4, 9))
    writer.power("power 5 12 19", 12, [5, 12, 19])
    writer.modulation("modulation", 13)
    writer.add("rxlevel", 14, "receive level", "rx_level", -85.0 + round(rng.gauss(0, 1.0)), "dBm",
               -89.0, -81.0, decimals=0, seconds=1.0)
    writer.error_ratios("errors -102 frames=500", 15, -102.0)
    writer.sensitivity("sensitivity -100 -110 step=1 frames=500", 16, -100.0, -110.0)
    writer.add("imei", 17, "IMEI", "imei", value_text=f"35{rng.randrange(10**4):04d} 12 {rng.randrange(10**6):06d} 0")
    writer.add("handover dcs1800", 19, "handover to DCS1800", "handover", seconds=2.0)
    writer.band = "dcs1800"
    writer.power("power 0 7 15", 20, [0, 7, 15])
    writer.modulation("modulation", 21)
    writer.add("release", 22, "release", "release")
    writer.add("switchoff", 23, "switch off DCS1800", "switch_off")


PLANS = [("default plan", "gsm900", default_plan), ("default plan", "dcs1800", default_plan),
         ("tools/plans/dual-band.plan", "gsm900", dual_band_plan)]


def make_record(rng, index, count):
    plan, band, body = PLANS[rng.randrange(len(PLANS))]
    station = STATIONS[rng.randrange(len(STATIONS))]
    started = FIRST_DAY + datetime.timedelta(days=DAYS * index / count, seconds=rng.uniform(0, 3600))
    bias = rng.gauss(0.0, 0.25) + (1.8 if rng.random() < 0.04 else 0.0)
    loss = abs(rng.gauss(0.0, 1.0)) + (4.5 if rng.random() < 0.03 else 0.0)
    writer = RunWriter(rng, started, band, bias, loss, with_arfcn=index >= BEFORE_ARFCN * count)
    writer.add("", 0, "open SIM", "open", seconds=0.3)
    body(writer, rng)
    fate = rng.random()
    aborted = fate < 0.01
    if aborted:
        # As korvane-run keeps a stopped run: the step under way, then a row
        # for each step that was not run.
        stop = rng.randrange(3, len(writer.rows))
        after = writer.rows[stop + 1:]
        del writer.rows[stop + 1:]
        writer.rows[-1].update(result="ABORTED", note="stopped by signal 15", value=None, value_text="none")
        steps = {(row["step"], row["line"], row["band"]): row["quantity"] for row in after
                 if (row["step"], row["line"]) != (writer.rows[-1]["step"], writer.rows[-1]["line"])}
        for (step, line, band), quantity in steps.items():
            writer.rows.append(dict(writer.rows[-1], step=step, line=line, band=band, name=step, quantity=quantity,
                                    pcl=None, level_dbm=None, unit="", low=None, high=None, status=None,
                                    note="not run: the run was stopped", duration_s=0.0))
    elif fate < 0.03:
        row = writer.rows[rng.randrange(3, len(writer.rows) - 2)]
        row.update(result="ERROR", status=-1073807343, value=None, value_text="none",
                   note="ReadPowerGSM failed: timeout")
    writer.add("", 0, "close session", "close", seconds=0.2)
    results = {row["result"] for row in writer.rows}
    # Most runs are the bench's; now and then a dry run or one against the
    # simulated tester, which the report leaves out unless asked.
    kind = rng.random()
    resource, dry_run = ("SIM", True) if kind < 0.04 else ("SIM", False) if kind < 0.06 else ("GPIB0::20::INSTR", False)
    verdict = ("ABORTED" if aborted else "ERROR" if "ERROR" in results
               else "FAIL" if "FAIL" in results else "PASS")
    ended = writer.clock
    return {
        "format": 1, "id": "%032x" % rng.getrandbits(128), "tool": "korvane-run",
        "tool_version": "1.1.0", "library_version": "1.0.0", "station": station, "resource": resource,
        "dry_run": dry_run, "plan": plan, "plan_sha256": hashlib.sha256(plan.encode() + band.encode()).hexdigest(),
        "band": band, "imei": next((r["value_text"] for r in writer.rows if r["quantity"] == "imei"), None),
        "limits_file": None, "started": time_text(started), "ended": time_text(ended),
        "duration_s": round((ended - started).total_seconds(), 3),
        "bench_estimate_s": round((ended - started).total_seconds() * 1.1, 1), "verdict": verdict,
        "exit_status": {"PASS": 0, "FAIL": 1, "ERROR": 2, "ABORTED": 3}[verdict], "rows": writer.rows,
    }


def make_records(count, seed=1):
    """count records in start order. A handset that did not pass is often
    tested again in its station's next run: the same IMEI."""
    rng = random.Random(seed)
    made, failed_last = [], {}
    for index in range(count):
        record = make_record(rng, index, count)
        again = failed_last.pop(record["station"], None)
        if again and record["imei"] and rng.random() < 0.6:
            record["imei"] = again
            for row in record["rows"]:
                if row["quantity"] == "imei":
                    row["value_text"] = again
        if record["verdict"] != "PASS" and record["imei"]:
            failed_last[record["station"]] = record["imei"]
        made.append(record)
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for record in make_records(args.count, args.seed):
        compact = record["started"].replace("-", "").replace(":", "").replace(".", "")
        with open(os.path.join(args.out, f"{compact}-{record['id']}.json"), "w", encoding="utf-8") as out:
            json.dump(record, out, indent=1)


if __name__ == "__main__":
    main()
