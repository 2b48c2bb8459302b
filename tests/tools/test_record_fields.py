"""The run record's fields as korvane-run's writer and the store's reader
list them (record/record_format.h, printed by record_fields) against
everything else that spells them: the JSON Schema (docs/record.schema.json),
the results database's tables as korvane-run creates them, the field and
column tables of docs/results.md, and the fields korvane-report reads.

    RECORD_FIELDS=... KORVANE_RUN=... python3 -m unittest test_record_fields
"""

import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "report"))
import check_record  # noqa: E402
from korvane_report import page, records  # noqa: E402

SQL_TYPES = {"string": "TEXT", "integer": "INTEGER", "number": "DOUBLE PRECISION", "boolean": "BOOLEAN",
             "array": "TEXT", "object": "TEXT"}  # an array or object field is kept as its JSON text
# Columns of the database that are not fields of the record.
RUN_COLUMNS = {"record"}
ROW_COLUMNS = {"run_id", "position"}


def exported_fields():
    done = subprocess.run([os.environ["RECORD_FIELDS"]], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def field(entry):
    """(name, type, null, optional, nested fields) of one exported field."""
    nested = entry.get("fields")
    return (entry["name"], entry["type"], entry["null"], entry["optional"],
            [field(f) for f in nested] if nested is not None else None)


def schema_fields(node):
    """The same of an object of the schema, its members in the schema's order."""
    def resolve(node):
        while "$ref" in node:
            node = check_record.SCHEMA["$defs"][node["$ref"].rsplit("/", 1)[1]]
        return node
    node = resolve(node)
    assert node.get("additionalProperties") is False, "an object of the schema takes other members"
    fields = []
    for name, member in node["properties"].items():
        member = resolve(member)
        types = member["type"] if isinstance(member["type"], list) else [member["type"]]
        kind = [t for t in types if t != "null"]
        nested = None
        if kind == ["array"] and resolve(member["items"]).get("type") == "object":
            nested = schema_fields(member["items"])
        elif kind == ["object"]:
            nested = schema_fields(member)
        fields.append((name, kind[0], "null" in types, name not in node["required"], nested))
    return fields


def doc_type(name, kind, null, optional, nested, level="row"):
    """The Type column of docs/results.md for a field: a row's points and
    point limits are those of sensitivity rows; the other optional fields may
    be absent (fields added to the format later, and the losses without a
    loss file)."""
    absent = ", sensitivity rows only" if level == "row" and name in ("points", "point_limits") else ", may be absent"
    return kind + (" or null" if null else "") + (absent if optional else "")


def markdown_table(text, after):
    """The rows of the first table after the line `after`, as lists of cells."""
    lines = text[text.index(after):].splitlines()[1:]
    start = next(i for i, line in enumerate(lines) if line.startswith("|"))
    table = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        table.append([cell.strip() for cell in line.strip("|").split("|")])
    return table


class Traced(dict):
    """A JSON object that notes which of its members are read."""

    def __init__(self, pairs, seen):
        super().__init__(pairs)
        self.seen = seen

    def __getitem__(self, key):
        self.seen.add(key)
        return super().__getitem__(key)

    def get(self, key, default=None):
        self.seen.add(key)
        return super().get(key, default)

    def __contains__(self, key):
        self.seen.add(key)
        return super().__contains__(key)


class FieldsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        exported = exported_fields()
        cls.run_fields = [field(f) for f in exported]
        # Added fields have a default when absent, which the database holds.
        cls.added = {f["name"] for f in exported if f.get("added")}
        cls.row_fields = next(f for f in cls.run_fields if f[0] == "rows")[4]
        with open(os.path.join(ROOT, "docs", "results.md"), encoding="utf-8") as file:
            cls.results_md = file.read()

    def test_the_schema_has_the_fields_in_their_order_with_their_types(self):
        self.assertEqual(schema_fields(check_record.SCHEMA), self.run_fields)

    def test_the_documented_fields_are_the_records(self):
        for heading, fields, level in (("### The run", self.run_fields, "run"), ("### Each row", self.row_fields, "row")):
            with self.subTest(heading):
                documented = [(name.strip("`"), kind) for name, kind, _ in markdown_table(self.results_md, heading)]
                self.assertEqual(documented, [(f[0], doc_type(*f, level=level)) for f in fields])

    def schema(self, read):
        """What `read` makes of the SQLite connection of a database a dry run has stored into."""
        with tempfile.TemporaryDirectory() as folder:
            database = os.path.join(folder, "results.db")
            done = subprocess.run([os.environ["KORVANE_RUN"], "--dry-run", "--db", database], cwd=folder,
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            connection = sqlite3.connect(database)
            try:
                return read(connection)
            finally:
                connection.close()

    def test_the_database_has_a_column_for_each_field(self):
        tables = self.schema(lambda connection: {
            table: {name: (kind, not_null or primary_key) for _, name, kind, not_null, _, primary_key
                    in connection.execute(f"PRAGMA table_info({table})")}
            for table in ("runs", "rows")})
        for table, fields, others in (("runs", self.run_fields, RUN_COLUMNS), ("rows", self.row_fields, ROW_COLUMNS)):
            with self.subTest(table):
                columns = {name: column for name, column in tables[table].items() if name not in others}
                expected = {name: (SQL_TYPES[kind], not (null or (optional and name not in self.added)))
                            for name, kind, null, optional, _ in fields if name != "rows"}
                self.assertEqual(columns, expected)
                self.assertEqual(set(tables[table]) - set(columns), others)
                # The schema's tables in docs/results.md: "tool, tool_version | TEXT", "imei | TEXT, NULL".
                documented = {}
                for names, kind, *_ in markdown_table(self.results_md, f"`{table}`: "):
                    null = kind.endswith(", NULL")
                    kind = re.sub(r"(, NULL| PRIMARY KEY| REFERENCES .*)$", "", kind)
                    documented.update({name.strip(): (kind, not null) for name in names.split(",")})
                self.assertEqual(documented, tables[table])

    def test_the_summary_tables_are_those_documented(self):
        found = self.schema(lambda connection: {
            table: [name for _, name, *_ in connection.execute(f"PRAGMA table_info({table})")]
            for table, in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'"
                                             " AND name LIKE 'summary%'")})
        documented = {table: [name.strip() for name in columns.split(",")]
                      for table, columns, *_ in markdown_table(self.results_md, "### Schema version 5")}
        self.assertEqual(found, documented)

    def test_korvane_report_reads_only_fields_of_the_record(self):
        seen = {"run": set(), "row": set(), "point": set(), "point_limits": set()}

        def traced(record):
            rows = []
            for row in record["rows"]:
                row = dict(row)
                if "points" in row:
                    row["points"] = [Traced(point, seen["point"]) for point in row["points"]]
                    row["point_limits"] = Traced(row["point_limits"], seen["point_limits"])
                rows.append(Traced(row, seen["row"]))
            return Traced(dict(record, rows=rows), seen["run"])

        samples = []
        for name in ("passing", "aborted", "empty"):
            with open(os.path.join(HERE, "golden", name + ".json"), encoding="utf-8") as file:
                samples.append(traced(json.load(file)))
        kept = {}
        filters = records.Filters(station="bench-7", band="gsm900", plan="plans/bench.plan",
                                  since=records.parse_time("2026-01-01"))
        for sample in samples:
            records.keep(kept, "sample", sample, records.Filters(include_simulated=True), self.fail, {})
            filters.matches(sample)
        page.payload(list(kept.values()), "samples", records.Filters(), "2026-12-25T00:00:00Z")

        row_fields = {f[0]: f for f in self.row_fields}
        known = {"run": {f[0] for f in self.run_fields}, "row": set(row_fields),
                 "point": {f[0] for f in row_fields["points"][4]},
                 "point_limits": {f[0] for f in row_fields["point_limits"][4]}}
        for level in seen:
            with self.subTest(level):
                self.assertTrue(seen[level], "nothing read")
                self.assertEqual(seen[level] - known[level], set())


if __name__ == "__main__":
    unittest.main()
