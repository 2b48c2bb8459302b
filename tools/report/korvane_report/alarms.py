"""What a supervisor must see, from the figures of a period: capability
below 1.33 (amber) or 1.0 (red), a station whose recent first-pass yield is
under the line's, a quantity whose mean moved within the period, a step that
is slower on one station than on the line. Each alarm says how it was found."""

from collections import Counter
from dataclasses import dataclass

from . import history as history_module
from . import stats

AMBER, RED = "amber", "red"
CPK_AMBER, CPK_RED = 1.33, 1.0
MIN_VALUES = 30  # a capability index or a median over fewer values says too little
RECENT_RUNS = 200
YIELD_MARGIN = 0.05
DRIFT_LEAST = 30  # values each half of the period must hold for a drift to be judged
SLOWER = 0.20
MIN_STEP_S = 0.1  # steps shorter than this are measured too coarsely to compare


@dataclass(frozen=True)
class Alarm:
    level: str  # AMBER or RED
    kind: str  # "capability", "yield", "drift", "time"
    subject: str  # the quantity, station or step
    text: str  # what is wrong, with the figures
    how: str  # how it was computed

    def line(self):
        return f"{self.level.upper():5} {self.kind:10} {self.subject}: {self.text}. {self.how}"


def capability_alarms(summary):
    found = []
    for entry in summary["capability"]:
        value = entry["value"]
        if entry["index"] is None or value is None or entry["n"] < MIN_VALUES or value >= CPK_AMBER:
            continue
        level = RED if value < CPK_RED else AMBER
        found.append(Alarm(level, "capability", entry["label"],
                           f"{entry['index']} {value:.3f}, below {CPK_RED if level == RED else CPK_AMBER}",
                           f"{entry['index']} = {stats.INDEX_REASONS[entry['index']].split(': ')[1]} over the "
                           f"period's {entry['n']} values (mean {entry['mean']:.4g}, σ {entry['sigma']:.4g})"))
    return found


def yield_alarms(summary, station_first_pass, margin=YIELD_MARGIN, recent=RECENT_RUNS):
    found = []
    if not summary["handsets"]:
        return found
    line = summary["passed_first"] / summary["handsets"]
    for station, (handsets, passed) in sorted(station_first_pass.items()):
        if handsets < MIN_VALUES:
            continue
        share = passed / handsets
        if share < line - margin:
            found.append(Alarm(RED, "yield", station,
                               f"first-pass yield {100 * share:.1f} % over its last {handsets} handsets, "
                               f"the line's {100 * line:.1f} %",
                               f"handsets whose first run of the period was one of the station's last {recent} such "
                               f"runs, passed of all; below the line's first-pass yield over the period by more than "
                               f"{100 * margin:g} points"))
    return found


def drift_alarms(groups, quantities, least=DRIFT_LEAST):
    """Per quantity, on the line and on each station: the mean of the first
    half of the period (the days that hold the first half of its values)
    against that of the second half, in units of the period's standard
    deviation."""
    by_day = {}  # (station or None, key) -> day -> Moments
    for group in groups:
        for key, part in group.moments.items():
            for who in (None, group.station):
                days = by_day.setdefault((who, key), {})
                days.setdefault(group.day, stats.Moments()).merge(part)
    found = []
    for (who, key), days in by_day.items():
        quantity = quantities[key]
        ordered = sorted(days)
        total = sum(days[day].n for day in ordered)
        head, tail = stats.Moments(), stats.Moments()
        start = 0
        while start < len(ordered) and head.n + days[ordered[start]].n <= total / 2:
            head.merge(days[ordered[start]])
            start += 1
        end = start
        for day in ordered[start:]:
            tail.merge(days[day])
        if head.n < least or tail.n < least:
            continue
        whole = stats.Moments()
        for part in days.values():
            whole.merge(part)
        _, sigma = whole.mean_sigma(quantity)
        first, _ = head.mean_sigma(quantity)
        last, _ = tail.mean_sigma(quantity)
        if not sigma or first is None or last is None or abs(last - first) <= sigma:
            continue
        unit = f" {quantity.unit}" if quantity.unit else ""
        found.append(Alarm(AMBER, "drift", quantity.label + (f" on {who}" if who else " on the line"),
                           f"mean moved from {first:.4g}{unit} ({ordered[0]} to {ordered[start - 1]}) to "
                           f"{last:.4g}{unit} ({ordered[end]} to {ordered[-1]}), {abs(last - first) / sigma:.1f} σ",
                           f"the mean of the days that hold the first half of the period's values against that of "
                           f"the days after them (at least {least} values each), compared with the standard "
                           f"deviation σ {sigma:.4g}{unit} of all the period's values; more than 1 σ"))
    return sorted(found, key=lambda alarm: alarm.subject)


def time_alarms(step_times, slower=SLOWER):
    found = []
    for label, figures in sorted(history_module.time_table(step_times).items()):
        _, line_median, _ = figures["line"]
        if line_median is None or line_median < MIN_STEP_S:
            continue
        for station, (n, median, _) in figures["stations"].items():
            if n >= MIN_VALUES and median is not None and median > line_median * (1 + slower):
                found.append(Alarm(AMBER, "time", f"{label} on {station}",
                                   f"median {median:.2f} s, the line's {line_median:.2f} s "
                                   f"(+{100 * (median / line_median - 1):.0f} %)",
                                   f"the median of the step's durations on the station over the period ({n} runs) "
                                   f"against that of all stations, in 10-ms steps; more than {100 * slower:g} % above"))
    return found


def all_alarms(history, summary, margin=YIELD_MARGIN):
    found = (capability_alarms(summary) + yield_alarms(summary, history.station_first_pass, margin)
             + drift_alarms(history.groups, history.quantities) + time_alarms(history.step_times))
    order = Counter({RED: 0, AMBER: 1})
    return sorted(found, key=lambda alarm: order[alarm.level])
