"""The figures across runs. Runs are aggregated into groups of one station,
band, plan and day: verdict counts, failing rows by name, and per measured
quantity the moments and a histogram on bins fixed for the whole report. The
page adds up the groups its filters select, so that 10,000 runs stay light,
with the same arithmetic as merge() and summary() here."""

import math
from collections import Counter
from dataclasses import dataclass, field

VERDICTS = ("PASS", "FAIL", "ERROR", "ABORTED")
FAILING_RESULTS = ("FAIL", "ERROR")
HISTOGRAM_BINS = 24


def finite(value):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return float(value) if math.isfinite(value) else None


def row_label(row):
    """A row named with its band, since the same step runs on several bands."""
    return f"{row['band']} {row['name']}" if row.get("band") else row["name"]


def quantity_key(row):
    """Rows with the same name on the same band under the same limits are one
    quantity; other limits (another limits file) make another distribution."""
    if finite(row.get("value")) is None:
        return None
    low, high = finite(row.get("low")), finite(row.get("high"))
    if low is None and high is None:
        return None
    return (row.get("band", ""), row["name"], row.get("unit", ""), low, high)


def cpk(mean, sigma, low, high):
    """min(USL - mean, mean - LSL) / (3 sigma), one-sided with one limit; None
    without spread."""
    if mean is None or not sigma:
        return None
    sides = [side for side in ((high - mean) if high is not None else None,
                               (mean - low) if low is not None else None) if side is not None]
    return min(sides) / (3.0 * sigma)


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


def histogram_range(values, low, high, bins=HISTOGRAM_BINS):
    """(origin, width) of bins that span the limits and the bulk of the values
    (1st to 99th percentile); the values beyond fall into the end bins."""
    ordered = sorted(values)
    lo = ordered[int(0.01 * (len(ordered) - 1))]
    hi = ordered[int(math.ceil(0.99 * (len(ordered) - 1)))]
    lo = min(v for v in (lo, low, high) if v is not None)
    hi = max(v for v in (hi, low, high) if v is not None)
    if hi - lo <= 0:
        lo, hi = lo - 0.5, hi + 0.5
    margin = (hi - lo) * 0.05
    return lo - margin, (hi - lo + 2 * margin) / bins


def quantities_of(records):
    """The measured quantities in first-seen order, with their bins."""
    values = {}
    for record in records:
        for row in record["rows"]:
            key = quantity_key(row)
            if key is not None:
                values.setdefault(key, []).append(float(row["value"]))
    quantities = {}
    for key, seen in values.items():
        band, name, unit, low, high = key
        origin, width = histogram_range(seen, low, high)
        label = f"{band} {name}" if band else name
        quantities[key] = Quantity(label, band, name, unit, low, high, origin, width)
    return quantities


@dataclass
class Moments:
    """n, sum and sum of squares of (value - origin), and the bin counts."""
    n: int = 0
    total: float = 0.0
    total_sq: float = 0.0
    bins: list = field(default_factory=lambda: [0] * HISTOGRAM_BINS)

    def add(self, value, quantity):
        shifted = value - quantity.origin
        self.n += 1
        self.total += shifted
        self.total_sq += shifted * shifted
        self.bins[min(HISTOGRAM_BINS - 1, max(0, int(shifted // quantity.width)))] += 1

    def merge(self, other):
        self.n += other.n
        self.total += other.total
        self.total_sq += other.total_sq
        self.bins = [a + b for a, b in zip(self.bins, other.bins)]

    def mean_sigma(self, quantity):
        if self.n == 0:
            return None, None
        mean = self.total / self.n
        if self.n < 2:
            return quantity.origin + mean, None
        variance = max(0.0, (self.total_sq - self.n * mean * mean) / (self.n - 1))
        return quantity.origin + mean, math.sqrt(variance)


@dataclass
class Group:
    station: str
    band: str
    plan: str
    day: str
    verdicts: Counter = field(default_factory=Counter)
    failing: Counter = field(default_factory=Counter)  # row label -> failing rows
    moments: dict = field(default_factory=dict)  # quantity key -> Moments


def group_runs(records, quantities):
    groups = {}
    for record in records:
        key = (record["station"], record["band"], record["plan"], record["started"][:10])
        group = groups.get(key)
        if group is None:
            group = groups[key] = Group(*key)
        group.verdicts[record["verdict"]] += 1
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


def summary(groups, quantities):
    """The figures of the whole report (the page checks its own sums against them)."""
    verdicts, failing, by_day, moments = merge(groups)
    runs = sum(verdicts.values())
    capability = []
    for key, quantity in quantities.items():
        part = moments.get(key, Moments())
        mean, sigma = part.mean_sigma(quantity)
        capability.append({"label": quantity.label, "n": part.n, "mean": mean, "sigma": sigma,
                           "cpk": cpk(mean, sigma, quantity.low, quantity.high)})
    return {
        "runs": runs,
        "passed": verdicts["PASS"],
        "yield": verdicts["PASS"] / runs if runs else None,
        "verdicts": {verdict: verdicts[verdict] for verdict in VERDICTS},
        "by_day": by_day,
        "pareto": pareto(failing),
        "capability": capability,
    }
