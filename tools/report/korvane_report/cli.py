"""The command line of korvane-report."""

import argparse
import os
import shlex
import sys
import tempfile
import time

from . import alarms, history, page, records, stats

USAGE_EXAMPLES = """examples:
  korvane-report --records outbox/ -o report.html
  korvane-report --db results.sqlite --station line1-st2 --since 2026-12-01 -o line1.html
  korvane-report --db postgresql://report@db.example/korvane --band gsm900 -o gsm900.html
  korvane-report --db results.sqlite --run 5f0c3e61a8d24b7f9e1a2c3d4b5e6f70 -o run-5f0c3e61a8d24b7f9e1a2c3d4b5e6f70.html
  korvane-report --db results.sqlite --since 2026-12-01 --alarms   # exit status 1 when there is one"""


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="korvane-report", epilog=USAGE_EXAMPLES, formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Writes one self-contained HTML page of korvane-run's records: per run the table, the "
                    "verdict and its charts; across runs run yield and first-pass yield, failing steps and "
                    "capability indices.")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--records", metavar="DIR", help="a folder of JSON run records (format 1)")
    source.add_argument("--db", metavar="TARGET", help="the results database: an SQLite file or postgresql://...")
    parser.add_argument("-o", "--output", metavar="FILE.html", help="the page to write")
    parser.add_argument("--run", metavar="ID", help="a page of this one run: its table and charts")
    parser.add_argument("--alarms", action="store_true",
                        help="print what a supervisor must see (low capability, a station's yield below the line's, "
                             "drift, a slow step), one per line, and exit 1 when there is one (--db only)")
    parser.add_argument("--yield-margin", type=float, default=5.0, metavar="POINTS",
                        help="how many percentage points a station's recent first-pass yield may fall below the "
                             "line's before it is an alarm (default 5)")
    parser.add_argument("--station", help="only runs of this station")
    parser.add_argument("--band", help="only runs that started on this band (gsm850, gsm900, dcs1800, pcs1900)")
    parser.add_argument("--plan", help="only runs of this plan, as korvane-run names it")
    parser.add_argument("--since", metavar="TIME", help="only runs started at or after TIME (UTC, ISO 8601)")
    parser.add_argument("--until", metavar="TIME", help="only runs started before TIME; a date includes its day")
    parser.add_argument("--serial", help="only the runs of the handset with this serial")
    parser.add_argument("--operator", help="only the runs this operator tested")
    parser.add_argument("--approvals", action="store_true",
                        help="print the engineer's approvals of the stations' plans, limits and loss files, newest "
                             "first, one per line (--db only; --station, --since and --until choose)")
    parser.add_argument("--include-simulated", action="store_true",
                        help="count dry runs and runs against the simulated tester (resource SIM...) too; "
                             "by default they are left out and the page says how many")
    arguments = parser.parse_args(argv)
    if arguments.output is None and not arguments.alarms and not arguments.approvals:
        parser.error("the following arguments are required: -o/--output")
    if arguments.approvals and arguments.db is None:
        parser.error("--approvals reads the results database: give --db TARGET")
    if arguments.alarms and arguments.db is None:
        parser.error("--alarms reads the results database: give --db TARGET")
    try:
        arguments.filters = records.Filters(
            station=arguments.station, band=arguments.band, plan=arguments.plan,
            include_simulated=arguments.include_simulated, serial=arguments.serial,
            operator=arguments.operator,
            since=arguments.since and records.parse_time(arguments.since),
            until=arguments.until and records.parse_time(arguments.until, end_of_day=True))
    except ValueError as error:
        parser.error(f"not a time: {error}")
    return arguments


def write_atomically(path, text):
    """A reader never sees half a page: write aside, then rename."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".korvane-report-", suffix=".html")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv=None):
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    warn = lambda message: print(f"korvane-report: {message}", file=sys.stderr)  # noqa: E731
    skipped = []

    def skip(message):  # the loaders' one kind of warning: a record left out, and why
        skipped.append(message)
        warn(message)

    began = time.monotonic()
    if arguments.run is not None:
        return one_run(arguments, warn)
    if arguments.approvals:
        return list_approvals(arguments, warn)
    if arguments.db is not None:
        return from_database(arguments, warn, began)
    left_out = {}
    try:
        if arguments.records is not None:
            source = arguments.records
            found = records.load_directory(source, arguments.filters, skip, left_out)
        else:
            source = records.database_name(arguments.db)
            found = records.load_database(arguments.db, arguments.filters, skip, left_out)
    except records.LoadError as error:
        warn(str(error))
        return 1
    left_text = left_out_text(len(left_out))
    if not found:
        warn(f"no usable run record in {source}" + (f" for {arguments.filters.description()}"
                                                     if arguments.filters.description() else "")
             + (f"; {left_text}" if left_text else ""))
        return 1
    try:
        text, summary = page.render(found, source, arguments.filters, skipped=len(skipped), left_out=left_out)
        write_atomically(arguments.output, text)
    except OSError as error:
        warn(str(error))
        return 1
    print(f"korvane-report: {arguments.output}: {figures_text(summary)}, "
          f"{len(summary['capability'])} measured quantities, {os.path.getsize(arguments.output) / 1e6:.1f} MB "
          f"in {time.monotonic() - began:.1f} s" + (f"; {len(skipped)} record(s) skipped" if skipped else "")
          + (f"; {left_text}" if left_text else ""))
    return 0


def one_run(arguments, warn):
    """The page of one run, from the database or a folder of records."""
    try:
        if arguments.db is not None:
            with history.Database(arguments.db) as db:
                record = history.load_run(db, arguments.run)
            source = records.database_name(arguments.db)
        else:
            source = arguments.records
            found = [r for r in records.load_directory(source, records.Filters(include_simulated=True), warn)
                     if r["id"] == arguments.run]
            if not found:
                raise records.LoadError(f"{source}: no run {arguments.run}")
            record = found[0]
    except records.LoadError as error:
        warn(str(error))
        return 1
    if arguments.output is None:
        warn("--run needs -o FILE.html")
        return 1
    try:
        text, _ = page.render([record], source, records.Filters(include_simulated=True))
        write_atomically(arguments.output, text)
    except OSError as error:
        warn(str(error))
        return 1
    print(f"korvane-report: {arguments.output}: run {record['id']} of {record['station']}, {record['verdict']}")
    return 0


def list_approvals(arguments, warn):
    """The audit of the stations' changes: who approved which file when, with its hashes."""
    source = records.database_name(arguments.db)
    try:
        with history.Database(arguments.db) as db:
            db.check_version()
            found = history.load_approvals(db, arguments.filters)
    except records.LoadError as error:
        warn(str(error))
        return 1
    for approval in found:
        print(history.approval_line(approval))
    if not found:
        print(f"korvane-report: no approval in {source}"
              + (f" ({arguments.filters.description()})" if arguments.filters.description() else ""))
    return 0


def left_out_text(count):
    """What the summary line and a report of no run say of the runs left out, if any."""
    return f"{count} dry or simulated-tester run(s) left out (--include-simulated counts them)" if count else ""


def station_runs_text(station_runs):
    """The station's own runs (calibrations, golden checks), which no figure counts; "" for none."""
    if not station_runs:
        return ""
    kinds = ", ".join(f"{count} {kind}" for kind, count in sorted(station_runs.items()))
    return f"{kinds} run(s) of the station listed, not counted"


def figures_text(summary):
    """The summary line's figures of a report."""
    share = lambda value: f"{100 * value:.1f} %" if value is not None else "-"  # noqa: E731
    return (f"{summary['runs']} runs, run yield {share(summary['run_yield'])}, "
            f"first-pass yield {share(summary['first_pass_yield'])} of {summary['handsets']} handsets, "
            f"final yield {share(summary['final_yield'])}, {summary['reworked']} sent to rework"
            + (f", {station_runs_text(summary['station_runs'])}" if summary["station_runs"] else ""))


def from_database(arguments, warn, began):
    """The report of a period from the results database: its figures are
    computed by the database, the page holds them and a bounded list of runs."""
    source = records.database_name(arguments.db)
    try:
        with history.Database(arguments.db) as db:
            found = history.load_history(db, arguments.filters)
    except records.LoadError as error:
        warn(str(error))
        return 1
    summary = stats.summary(found.groups, found.quantities)
    handsets_seen, passed_any = found.final
    summary["handsets_seen"] = handsets_seen
    summary["final_yield"] = passed_any / handsets_seen if handsets_seen else None
    summary["reworked"], summary["station_runs"] = found.reworked, found.station_runs
    # A period without a run of the figures has nothing to judge: said with
    # what was left out, and an exit status of 1, alarms or not, so that a
    # cron job does not take it for a quiet line.
    if not summary["runs"]:
        left_text = "; ".join(text for text in (left_out_text(sum(found.left_out.values())),
                                                station_runs_text(found.station_runs)) if text)
        warn(f"no run in {source}" + (f" for {arguments.filters.description()}"
                                      if arguments.filters.description() else "")
             + (f"; {left_text}" if left_text else ""))
        return 1
    alarm_list = alarms.all_alarms(found, summary, margin=arguments.yield_margin / 100)
    if arguments.alarms:
        for alarm in alarm_list:
            print(alarm.line())
        if not alarm_list:
            left_text = left_out_text(sum(found.left_out.values()))
            print(f"korvane-report: no alarm in {summary['runs']} runs of {source}"
                  + (f" ({arguments.filters.description()})" if arguments.filters.description() else "")
                  + (f"; {left_text}" if left_text else ""))
        if arguments.output is None:
            return 1 if alarm_list else 0
    command = "korvane-report --db " + shlex.quote(source) + " --run {id} -o run-{id}.html"
    try:
        write_atomically(arguments.output, page.render_history(found, summary, alarm_list, source,
                                                               arguments.filters, command))
    except OSError as error:
        warn(str(error))
        return 1
    if not arguments.alarms:
        print(f"korvane-report: {arguments.output}: {figures_text(summary)}, {len(found.runs)} runs listed, "
              f"{len(alarm_list)} alarm(s), "
              f"{os.path.getsize(arguments.output) / 1e6:.1f} MB in {time.monotonic() - began:.1f} s")
    return 1 if arguments.alarms and alarm_list else 0
