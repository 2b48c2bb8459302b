"""What a supervisor must see, from the figures of a period: capability
below the amber or the red threshold, a station whose recent first-pass yield is
under the line's, a quantity whose mean moved within the period, a step that
is slower on one station than on the line. Each alarm says how it was found."""

from collections import Counter
from dataclasses import dataclass

from . import history as history_module
from . import stats

AMBER, RED = "amber", "red"
# The thresholds and wording the station summary's alarms share (stats.ALARM_FILE).
_THRESHOLDS = stats.ALARM_FILE["thresholds"]
CPK_AMBER, CPK_RED = float(_THRESHOLDS["capability_amber"]), float(_THRESHOLDS["capability_red"])
MIN_VALUES = _THRESHOLDS["least_values"]  # a capability index, a median or a drift's half over fewer says too little
RECENT_RUNS = _THRESHOLDS["recent_handsets"]
YIELD_MARGIN = _THRESHOLDS["yield_margin"]
SLOWER = _THRESHOLDS["slower"]
MIN_STEP_S = _THRESHOLDS["shortest_step_s"]  # steps shorter than this are measured too coarsely to compare
TEXTS = stats.ALARM_FILE["texts"]
PERIOD = TEXTS["period"]  # the wording of the report's own alarms, over a period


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
        index = entry["index"]
        found.append(Alarm(level, "capability", entry["label"],
                           TEXTS["capability"].format(index=index, value=value,
                                                      threshold=CPK_RED if level == RED else CPK_AMBER),
                           PERIOD["capability_how"].format(index=index, formula=stats.INDEX_FORMULAS[index],
                                                           n=entry["n"], mean=entry["mean"], sigma=entry["sigma"])))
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
                               TEXTS["yield"].format(share=100 * share, handsets=handsets, line_share=100 * line),
                               PERIOD["yield_how"].format(recent=recent, margin=100 * margin)))
    return found


def drift_alarms(groups, quantities, least=MIN_VALUES):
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
                           PERIOD["drift"].format(first=first, last=last, unit=unit, head_from=ordered[0],
                                                  head_to=ordered[start - 1], tail_from=ordered[end],
                                                  tail_to=ordered[-1], sigmas=abs(last - first) / sigma),
                           PERIOD["drift_how"].format(least=least, sigma=sigma, unit=unit)))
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
                                   TEXTS["time"].format(median=median, line_median=line_median,
                                                        percent=100 * (median / line_median - 1)),
                                   PERIOD["time_how"].format(n=n, slower=100 * slower)))
    return found


def all_alarms(history, summary, margin=YIELD_MARGIN):
    found = (capability_alarms(summary) + yield_alarms(summary, history.station_first_pass, margin)
             + drift_alarms(history.groups, history.quantities) + time_alarms(history.step_times))
    order = Counter({RED: 0, AMBER: 1})
    return sorted(found, key=lambda alarm: order[alarm.level])
