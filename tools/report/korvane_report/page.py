"""The report page: one HTML file with the chart library, the page's script and
style inlined, and the data as compact JSON (texts and row shapes in tables,
referred to by index; runs and rows as arrays; groups for the figures across
runs)."""

import datetime
import json
import os
import re

from . import records as records_module
from . import stats

HERE = os.path.dirname(os.path.abspath(__file__))
CHART_JS_NAME = "chart.umd.min.js"


def chart_library_path():
    """Chart.js next to the package once installed, or from npm ci in the source tree."""
    candidates = [os.environ.get("KORVANE_REPORT_CHARTJS"),
                  os.path.join(os.path.dirname(HERE), CHART_JS_NAME),
                  os.path.join(os.path.dirname(HERE), "node_modules", "chart.js", "dist", CHART_JS_NAME)]
    for path in candidates:
        if path and os.path.isfile(path):
            return path
    raise FileNotFoundError("Chart.js not found: run `npm ci` in tools/report, or set KORVANE_REPORT_CHARTJS "
                            "(looked in " + ", ".join(p for p in candidates if p) + ")")


class Table:
    """Every distinct entry once; the data refers to it by index."""

    def __init__(self):
        self.entries, self.index = [], {}

    def __call__(self, entry):
        if entry is None:
            return None
        key = tuple(entry) if isinstance(entry, list) else entry
        found = self.index.get(key)
        if found is None:
            found = self.index[key] = len(self.entries)
            self.entries.append(entry)
        return found


def encode_row(row, text, shape):
    """[shape, value, value text, result, status, note] and, for a sensitivity
    search, its points (flat: level, class Ib, class II, FER) and their limits.
    The shape is what the plan asks, the same in every run of the plan."""
    number = stats.finite
    encoded = [shape([text(row.get("step", "")), row.get("line", 0), text(row.get("band", "")), text(row["name"]),
                      text(row.get("quantity", "")), row.get("pcl"), number(row.get("level_dbm")),
                      text(row.get("unit", "")), number(row.get("low")), number(row.get("high")),
                      row.get("arfcn")]),
               number(row.get("value")), text(row.get("value_text", "")), text(row.get("result", "")),
               row.get("status"), text(row.get("note", ""))]
    if row.get("points") is not None:
        flat = []
        for point in row["points"]:
            flat += [number(point.get(key)) for key in ("level_dbm", "class_ib", "class_ii", "fer")]
        limits = row.get("point_limits") or {}
        encoded += [flat, [number(limits.get(key)) for key in ("class_ib", "class_ii", "fer")]]
    return encoded


def encode_run(record, text, shape):
    number = stats.finite
    return [record["id"], text(record["station"]), text(record["plan"]), text(record["band"]), record["started"],
            number(record.get("duration_s")), text(record["verdict"]),
            record.get("exit_status"), text(record.get("resource")), bool(record.get("dry_run")),
            record.get("imei"), text(record.get("tool_version")), text(record.get("library_version")),
            text(record.get("limits_file")), number(record.get("bench_estimate_s")),
            [encode_row(row, text, shape) for row in record["rows"]], text(station_calibration(record)),
            record.get("serial"), record.get("attempt"), text(stats.run_kind(record)),
            record.get("earlier_imeis") or [], record.get("operator")]


def station_calibration(record):
    """The run kind, the losses in force and the golden check, as one line
    (docs/calibration.md); "" for a production run without --losses."""
    kind = record.get("run_kind") or "production"
    losses = record.get("losses") if isinstance(record.get("losses"), dict) else None
    parts = [] if kind == "production" else [kind + " run"]
    if losses is not None:
        digest = losses.get("sha256")
        parts.append("loss file %s%s" % (losses.get("file"), " (sha256 %s)" % digest[:12] if digest else ""))
        for loss in losses.get("in_force") or []:
            if isinstance(loss, dict):
                parts.append("%s ch %s: up %.2f, down %.2f dB" % (loss.get("band"), loss.get("channel"),
                                                                  loss.get("attn_in_db", 0), loss.get("attn_out_db", 0)))
    if record.get("golden_check"):
        parts.append("golden check " + record["golden_check"])
    return "; ".join(parts)


def encode_group(group, quantity_index, text):
    failing = []
    for label, count in group.failing.items():
        failing += [text(label), count]
    moments = []
    for key, part in group.moments.items():
        entry = [quantity_index[key], part.n, part.total, part.total_sq]
        for position, count in enumerate(part.bins):
            if count:
                entry += [position, count]
        moments.append(entry)
    return [text(group.station), text(group.band), text(group.plan), group.day,
            [group.verdicts[verdict] for verdict in stats.VERDICTS], failing, moments, list(group.first)]


def encode_listed_run(run, text):
    """A run of the bounded list: its facts without its rows (rows null);
    its own page (korvane-report --run ID) shows it whole."""
    number = stats.finite
    return [run["id"], text(run["station"]), text(run["plan"]), text(run["band"]), run["started"],
            number(run["duration_s"]), text(run["verdict"]), run["exit_status"], text(run["resource"]),
            bool(run["dry_run"]), run["imei"], text(run["tool_version"]), text(run["library_version"]),
            text(run["limits_file"]), number(run["bench_estimate_s"]), None, text(station_calibration(run)),
            run["serial"], run["attempt"], text(stats.run_kind(run)), run["earlier_imeis"], run["operator"]]


def payload(records, source, filters, generated, skipped=0, left_out=None):
    quantities = stats.quantities_of(records)
    left = list((left_out or {}).values())
    groups = stats.group_runs(records, quantities)
    text, shape = Table(), Table()
    quantity_index = {key: position for position, key in enumerate(quantities)}
    data = {
        "generated": generated,
        "source": source,
        "filters": filters.description(),
        "skipped": skipped,
        # Dry runs and simulated-tester runs: how many were left out, or
        # whether they are in (--include-simulated).
        "left_out": {"dry": left.count(records_module.DRY_RUN), "simulated": left.count(records_module.SIMULATED)},
        "include_simulated": filters.include_simulated,
        "bins": stats.HISTOGRAM_BINS,
        "verdicts": list(stats.VERDICTS),
        "quantities": [[q.label, q.band, q.name, q.unit, q.low, q.high, q.origin, q.width, q.moments_origin(),
                        *stats.capability_index(q.kind, q.low, q.high)]
                       for q in quantities.values()],
        "runs": [encode_run(record, text, shape) for record in records],
        "groups": [encode_group(group, quantity_index, text) for group in groups],
        "summary": stats.summary(groups, quantities, records),
        "listed": None,  # every run is in the page
        "simulated_in": None,
        "alarms": [],
        "approvals": [],
        "times": None,
    }
    data["shapes"] = shape.entries
    data["texts"] = text.entries
    return data


def history_payload(found, summary, alarm_list, source, filters, generated, run_command):
    """The page of a long history: the aggregates, the bounded list of runs,
    the alarms and the step times; never one run's rows."""
    from . import history as history_module
    text, quantity_index = Table(), {key: position for position, key in enumerate(found.quantities)}
    times = history_module.time_table(found.step_times)
    data = {
        "generated": generated,
        "source": source,
        "filters": filters.description(),
        "skipped": 0,
        "left_out": {"dry": found.left_out.get("dry", 0), "simulated": found.left_out.get("simulated", 0)},
        "include_simulated": filters.include_simulated,
        "simulated_in": {"dry": found.included.get("dry", 0), "simulated": found.included.get("simulated", 0)},
        "bins": stats.HISTOGRAM_BINS,
        "verdicts": list(stats.VERDICTS),
        "quantities": [[q.label, q.band, q.name, q.unit, q.low, q.high, q.origin, q.width, q.moments_origin(),
                        *stats.capability_index(q.kind, q.low, q.high)]
                       for q in found.quantities.values()],
        "runs": [encode_listed_run(run, text) for run in found.runs],
        "groups": [encode_group(group, quantity_index, text) for group in found.groups],
        "summary": summary,
        "listed": {"latest": history_module.LATEST_RUNS, "not_passed": found.not_passed,
                   "not_passed_limit": history_module.NOT_PASSED_RUNS, "command": run_command},
        "alarms": [[alarm.level, alarm.kind, alarm.subject, alarm.text, alarm.how] for alarm in alarm_list],
        "approvals": [[a[column] for column in history_module.APPROVAL_COLUMNS[:7]] for a in found.approvals],
        "times": {"steps": [[label, list(figures["line"]),
                             [[station, *values] for station, values in figures["stations"].items()]]
                            for label, figures in sorted(times.items(), key=lambda item: item[0] != "(whole run)")],
                  "bench": {plan: seconds for plan, (seconds, _) in sorted(found.bench_estimates.items())}},
    }
    data["shapes"] = []
    data["texts"] = text.entries
    return data


def render_history(found, summary, alarm_list, source, filters, run_command, now=None):
    moment = now or datetime.datetime.now(datetime.timezone.utc)
    data = history_payload(found, summary, alarm_list, source, filters, moment.strftime("%Y-%m-%d %H:%M UTC"),
                           run_command)
    return fill(data)


def fill(data):
    with open(chart_library_path(), encoding="utf-8") as file:
        chart_js = re.sub(r"\n//# sourceMappingURL=\S+\s*$", "\n", file.read())
    parts = {"STYLE": read_part("page.css"), "CHART_JS": chart_js, "SCRIPT": read_part("page.js"),
             "DATA": script_safe_json(data)}
    # One pass, so that nothing inserted is taken for a marker.
    return re.sub(r"/\*KORVANE:(\w+)\*/", lambda match: parts[match.group(1)], read_part("page.html"))


def script_safe_json(data):
    """JSON that cannot end its <script> element early: '<' only occurs in
    strings, where its escape means the same."""
    return json.dumps(data, separators=(",", ":"), allow_nan=False, ensure_ascii=False).replace("<", "\\u003c")


def read_part(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as file:
        return file.read()


def render(records, source, filters, now=None, skipped=0, left_out=None):
    """The whole page as text, and the summary of its figures. `skipped`:
    how many records were left out as unusable; `left_out`: the dry and
    simulated-tester runs left out (id -> why); the page says both."""
    moment = now or datetime.datetime.now(datetime.timezone.utc)
    data = payload(records, source, filters, moment.strftime("%Y-%m-%d %H:%M UTC"), skipped, left_out)
    return fill(data), data["summary"]
