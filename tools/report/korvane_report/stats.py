"""The figures across runs. Runs are aggregated into groups of one station,
band, plan and day: verdict counts, failing rows by name, and per measured
quantity the moments and a histogram on bins fixed for the whole report. The
page adds up the groups its filters select, so that 10,000 runs stay light,
with the same arithmetic as merge() and summary() here."""

import json
import math
import operator
import os
import sys
from collections import Counter
from dataclasses import dataclass, field

VERDICTS = ("PASS", "FAIL", "ERROR", "ABORTED")
# A handset that the retest rule refused, and one a station that may not
# test handsets refused: each stored as a run of its own, not tested.
REWORK = "REWORK"
REFUSED = "REFUSED"
UNTESTED = (REWORK, REFUSED)
# Runs that count in no handset and no yield: a refusal, and a stopped run,
# which tested no handset to its end (as the station summary counts them).
NO_HANDSET = (*UNTESTED, "ABORTED")
# The station's own runs (run_kind): a calibration and a golden check measure
# the station with the golden handset, no handset of the line. They are
# listed, and counted in no figure.
PRODUCTION = "production"


def run_kind(record):
    return record.get("run_kind") or PRODUCTION


def of_figures(record):
    """Whether a run counts in the figures: a production run that was tested
    (refused neither by the retest rule nor by the station), as the store's
    summaries count them."""
    return record["verdict"] not in UNTESTED and run_kind(record) == PRODUCTION
FAILING_RESULTS = ("FAIL", "ERROR")
HISTOGRAM_BINS = 24
FAR_LIMIT = 1000  # a limit further from the values than this many times their span is off the histogram

# The alarms' thresholds and wording, the quantities without a capability
# index and the indices' formulas: one file, which korvane-run's station
# builds in too (tools/station/alarm_file.cmake).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "alarms.json"), encoding="utf-8") as _file:
    ALARM_FILE = json.load(_file)


def finite(value):
    """A number as a finite float, else None (an integer beyond a double too)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    try:
        number = float(value)
    except OverflowError:
        return None
    return number if math.isfinite(number) else None


def row_label(row):
    """A row named with its band, since the same step runs on several bands."""
    return f"{row['band']} {row['name']}" if row.get("band") else row["name"]


def quantity_key(row):
    """Rows with the same name on the same band and channel under the same
    limits are one quantity; other limits (another limits file) make another
    distribution, and so does another channel ("power PCL 5" on channels 1,
    62 and 124). A row without an ARFCN (an earlier record) is a channel of
    its own, None."""
    if finite(row.get("value")) is None:
        return None
    low, high = finite(row.get("low")), finite(row.get("high"))
    if low is None and high is None:
        return None
    return (row.get("band", ""), row["name"], row.get("unit", ""), low, high, row.get("arfcn"))


def quantity_label(band, name, arfcn):
    """"GSM900 power PCL 5 on channel 62"."""
    label = f"{band} {name}" if band else name
    return label if arfcn is None else f"{label} on channel {arfcn}"


def cpk(mean, sigma, low, high):
    """min(USL - mean, mean - LSL) / (3 sigma), one-sided with one limit; None
    without spread."""
    if mean is None or not sigma:
        return None
    sides = [side for side in ((high - mean) if high is not None else None,
                               (mean - low) if low is not None else None) if side is not None]
    return finite(min(sides) / (3.0 * sigma))  # limits of 1e308 on both sides: no figure


# Quantities whose values a capability index does not describe, and why: an
# index assumes a continuous, roughly normal spread.
NO_INDEX = ALARM_FILE["no_index"]
INDEX_FORMULAS = ALARM_FILE["formulas"]
INDEX_REASONS = {
    "Cpk": f"two-sided limits: {INDEX_FORMULAS['Cpk']}",
    "Cpu": f"upper limit only: {INDEX_FORMULAS['Cpu']}",
    "Cpl": f"lower limit only: {INDEX_FORMULAS['Cpl']}",
}


def capability_index(kind, low, high):
    """(the index that fits a quantity, why): Cpk for two-sided limits, Cpu or
    Cpl for one; None where the quantity has no continuous spread to judge."""
    if kind in NO_INDEX:
        return None, NO_INDEX[kind]
    index = "Cpk" if low is not None and high is not None else "Cpu" if high is not None else "Cpl"
    return index, INDEX_REASONS[index]


def number_text(value):
    """A limit as the page writes it: at most three decimals, no trailing zeros."""
    return f"{value:g}" if abs(value) >= 1e15 else f"{round(value, 3):.3f}".rstrip("0").rstrip(".")


def limits_text(low, high, unit):
    unit = f" {unit}" if unit else ""
    if low is not None and high is not None:
        return f"{number_text(low)} to {number_text(high)}{unit}"
    return f"≤ {number_text(high)}{unit}" if high is not None else f"≥ {number_text(low)}{unit}"


@dataclass
class Quantity:
    label: str
    band: str
    name: str
    unit: str
    low: float
    high: float
    origin: float  # left edge of the first bin
    width: float
    center: float = None  # what the moments are taken around (a value seen); the origin when None
    kind: str = ""  # the rows' quantity key ("power", "fer")
    plans: tuple = ()  # the plans its values came from, in first-seen order
    arfcn: int = None  # the channel its rows were measured on; None for rows without one

    def moments_origin(self):
        return self.origin if self.center is None else self.center


def histogram_range(values, low, high, bins=HISTOGRAM_BINS):
    """(origin, width) of bins that span the limits and the bulk of the values
    (1st to 99th percentile); the values beyond fall into the end bins."""
    ordered = sorted(values)
    lo = ordered[int(0.01 * (len(ordered) - 1))]
    hi = ordered[int(math.ceil(0.99 * (len(ordered) - 1)))]
    return histogram_bounds(lo, hi, low, high, bins)


def histogram_bounds(lo, hi, low, high, bins=HISTOGRAM_BINS):
    """(origin, width) of bins that span the values from lo to hi and the
    limits near them. Any finite values and limits give finite bins: the span
    is halved before it is taken, since hi - lo of two doubles may exceed the
    largest one."""
    # A limit far beyond the values (high=1e200) is shown in the tables, but
    # would squash every value into one bin: the bins leave it out.
    reach = FAR_LIMIT * max(hi / 2 - lo / 2, abs(lo) / 2, abs(hi) / 2, 0.5)
    near = [v for v in (low, high) if v is not None and lo - reach <= v <= hi + reach]
    lo, hi = min([lo] + near), max([hi] + near)
    half = hi / 2 - lo / 2
    if half <= 0:
        half = max(0.5, abs(lo) * 1e-12)  # one value: a bin width it can be told apart by
        lo -= half
    largest = sys.float_info.max
    origin = max(-largest, lo - half * 0.1)
    return origin, half * (2.2 / bins)


def quantities_of(records):
    """The measured quantities in first-seen order, with their bins. Where one
    band and name is judged against several limits, each label says its
    limits, and its plan where that tells them apart."""
    values, kinds, plans = {}, {}, {}
    for record in records:
        if not of_figures(record):
            continue
        for row in record["rows"]:
            key = quantity_key(row)
            if key is not None:
                values.setdefault(key, []).append(float(row["value"]))
                kinds.setdefault(key, row.get("quantity") or "")
                plans.setdefault(key, {})[record["plan"]] = None
    quantities = {}
    for key, seen in values.items():
        band, name, unit, low, high, arfcn = key
        origin, width = histogram_range(seen, low, high)
        label = quantity_label(band, name, arfcn)
        # Around the median, the sums of squares stay within the doubles for
        # any values but those some 1e154 apart.
        center = sorted(seen)[len(seen) // 2]
        quantities[key] = Quantity(label, band, name, unit, low, high, origin, width, center, kinds[key],
                                   tuple(plans[key]), arfcn)
    return label_quantities(quantities)


def label_quantities(quantities):
    """Where one band and name is judged against several limits, each label
    says its limits, and its plan where that tells them apart."""
    shared = Counter(quantity.label for quantity in quantities.values())
    for label, count in shared.items():
        if count < 2:
            continue
        alike = [quantity for quantity in quantities.values() if quantity.label == label]
        plans_differ = len({quantity.plans for quantity in alike}) > 1
        for quantity in alike:
            where = f"{', '.join(quantity.plans)}: " if plans_differ else ""
            quantity.label = f"{label} ({where}{limits_text(quantity.low, quantity.high, quantity.unit)})"
    return quantities


@dataclass
class Moments:
    """n, sum and sum of squares of (value - the quantity's center), and the bin counts."""
    n: int = 0
    total: float = 0.0
    total_sq: float = 0.0
    bins: list = field(default_factory=lambda: [0] * HISTOGRAM_BINS)

    def add(self, value, quantity):
        shifted = value - quantity.moments_origin()
        self.n += 1
        # Sums that leave the doubles (values some 1e154 apart) are no figure: None.
        if self.total is not None:
            self.total += shifted
            self.total_sq += shifted * shifted
            if not (math.isfinite(self.total) and math.isfinite(self.total_sq)):
                self.total = self.total_sq = None
        position = (value - quantity.origin) / quantity.width
        self.bins[0 if position < 0 else HISTOGRAM_BINS - 1 if position >= HISTOGRAM_BINS else int(position)] += 1

    def merge(self, other):
        self.n += other.n
        if self.total is not None and other.total is not None:
            self.total += other.total
            self.total_sq += other.total_sq
            if not (math.isfinite(self.total) and math.isfinite(self.total_sq)):
                self.total = self.total_sq = None
        else:
            self.total = self.total_sq = None
        self.bins = list(map(operator.add, self.bins, other.bins))

    def mean_sigma(self, quantity):
        if self.n == 0 or self.total is None:
            return None, None
        mean = finite(quantity.moments_origin() + self.total / self.n)
        if self.n < 2 or mean is None:
            return mean, None
        average = self.total / self.n
        variance = max(0.0, (self.total_sq - self.n * average * average) / (self.n - 1))
        return mean, finite(math.sqrt(variance))


@dataclass
class Group:
    station: str
    band: str
    plan: str
    day: str
    verdicts: Counter = field(default_factory=Counter)
    failing: Counter = field(default_factory=Counter)  # row label -> failing rows
    moments: dict = field(default_factory=dict)  # quantity key -> Moments
    # [handsets whose first run of the report is in this group, of them passed]
    first: list = field(default_factory=lambda: [0, 0])


def group_runs(records, quantities):
    """The records (in start order) by station, band, plan and day."""
    groups, seen = {}, set()
    for record in records:
        if not of_figures(record):
            continue
        key = (record["station"], record["band"], record["plan"], record["started"][:10])
        group = groups.get(key)
        if group is None:
            group = groups[key] = Group(*key)
        group.verdicts[record["verdict"]] += 1
        # The group of a handset's first attempt counts it (as handset_yields does).
        if record["verdict"] not in NO_HANDSET:
            if handset(record) not in seen and record.get("attempt") in (None, 1):
                group.first[0] += 1
                group.first[1] += record["verdict"] == "PASS"
            seen.add(handset(record))
        for row in record["rows"]:
            if row.get("result") in FAILING_RESULTS:
                group.failing[row_label(row)] += 1
            qkey = quantity_key(row)
            if qkey is not None:
                group.moments.setdefault(qkey, Moments()).add(float(row["value"]), quantities[qkey])
    return list(groups.values())


def merge(groups):
    """The groups added up: verdict counts, runs and passes per day, failing
    rows by label, moments per quantity."""
    verdicts, failing, by_day, moments = Counter(), Counter(), {}, {}
    for group in groups:
        verdicts.update(group.verdicts)
        failing.update(group.failing)
        day = by_day.setdefault(group.day, [0, 0])
        day[0] += sum(group.verdicts.values())
        day[1] += group.verdicts["PASS"]
        for key, part in group.moments.items():
            moments.setdefault(key, Moments()).merge(part)
    return verdicts, failing, dict(sorted(by_day.items())), moments


def pareto(failing):
    """Failing rows by label, most first (ties by label)."""
    return sorted(failing.items(), key=lambda item: (-item[1], item[0]))


def handset(record):
    """A handset is its serial, else its IMEI; a run with neither is a handset of its own."""
    if record.get("serial"):
        return ("serial", record["serial"])
    return ("imei", record["imei"]) if record.get("imei") else ("run", record["id"])


def handset_yields(records):
    """By handset, the production records in start order; a REWORK record
    (a handset refused, untested) and an ABORTED one count in no handset. First-pass
    yield: of the handsets whose first counted run is a first attempt (its
    attempt number 1, or none), those that passed it. Final yield: of the
    handsets, those that passed at any run."""
    first, passed, seen = {}, set(), set()
    reworked = 0
    for record in records:
        if run_kind(record) != PRODUCTION:
            continue
        reworked += record["verdict"] == REWORK
        if record["verdict"] in NO_HANDSET:
            continue
        key = handset(record)
        if key not in seen and record.get("attempt") in (None, 1):
            first[key] = record["verdict"] == "PASS"
        seen.add(key)
        if record["verdict"] == "PASS":
            passed.add(key)
    return {
        "handsets": len(seen),
        "first_attempts": len(first),
        "first_pass": sum(first.values()),
        "first_pass_yield": sum(first.values()) / len(first) if first else None,
        "passed": len(passed),
        "final_yield": len(passed) / len(seen) if seen else None,
        "reworked": reworked,
    }


def station_runs(records):
    """The station's own runs by kind ("calibration", "golden-check"): counted in no figure."""
    return dict(Counter(run_kind(record) for record in records if run_kind(record) != PRODUCTION))


def summary(groups, quantities, records=None):
    """The figures of the whole report (the page checks its own sums against
    them). Run yield: passed runs of all runs; first-pass and final yield by
    handset (handset_yields); without records, the first-pass yield as the
    groups counted it, and no final yield."""
    verdicts, failing, by_day, moments = merge(groups)
    runs = sum(verdicts.values())
    capability = []
    for key, quantity in quantities.items():
        part = moments.get(key, Moments())
        mean, sigma = part.mean_sigma(quantity)
        index, reason = capability_index(quantity.kind, quantity.low, quantity.high)
        capability.append({"label": quantity.label, "n": part.n, "mean": mean, "sigma": sigma, "index": index,
                           "value": cpk(mean, sigma, quantity.low, quantity.high) if index else None,
                           "reason": reason})
    if records is not None:
        by_handset = handset_yields(records)
    else:  # the database's groups counted each handset's first attempt
        handsets, passed = (sum(group.first[i] for group in groups) for i in (0, 1))
        by_handset = {"first_attempts": handsets, "first_pass": passed,
                      "first_pass_yield": passed / handsets if handsets else None,
                      "final_yield": None, "handsets": None, "reworked": 0}
    return {
        "runs": runs,
        "passed": verdicts["PASS"],
        "run_yield": verdicts["PASS"] / runs if runs else None,
        "handsets": by_handset["first_attempts"],
        "passed_first": by_handset["first_pass"],
        "first_pass_yield": by_handset["first_pass_yield"],
        "final_yield": by_handset["final_yield"],
        "handsets_seen": by_handset["handsets"],
        "reworked": by_handset["reworked"],
        "station_runs": station_runs(records) if records is not None else {},
        "verdicts": {verdict: verdicts[verdict] for verdict in VERDICTS},
        "by_day": by_day,
        "pareto": pareto(failing),
        "capability": capability,
    }
