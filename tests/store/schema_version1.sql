-- A results database as korvane-run wrote it at schema version 1 (before the
-- operator's station): the version-1 schema exactly, and one run with a row,
-- the record tests/tools/golden/passing.json. SQL that SQLite and PostgreSQL both take.
CREATE TABLE schema_version ( version INTEGER PRIMARY KEY, applied TEXT NOT NULL);
CREATE TABLE runs (
  id TEXT PRIMARY KEY,
  format INTEGER NOT NULL,
  tool TEXT NOT NULL,
  tool_version TEXT NOT NULL,
  library_version TEXT NOT NULL,
  station TEXT NOT NULL,
  resource TEXT NOT NULL,
  dry_run BOOLEAN NOT NULL,
  plan TEXT NOT NULL,
  plan_sha256 TEXT NOT NULL,
  band TEXT NOT NULL,
  imei TEXT,
  limits_file TEXT,
  started TEXT NOT NULL,
  ended TEXT NOT NULL,
  duration_s DOUBLE PRECISION NOT NULL,
  bench_estimate_s DOUBLE PRECISION,
  verdict TEXT NOT NULL,
  exit_status INTEGER NOT NULL,
  record TEXT NOT NULL
);
CREATE INDEX runs_station ON runs (station);
CREATE INDEX runs_imei ON runs (imei);
CREATE INDEX runs_started ON runs (started);
CREATE INDEX runs_verdict ON runs (verdict);
CREATE TABLE rows (
  run_id TEXT NOT NULL REFERENCES runs (id),
  position INTEGER NOT NULL,
  step TEXT NOT NULL,
  line INTEGER NOT NULL,
  band TEXT NOT NULL,
  name TEXT NOT NULL,
  quantity TEXT NOT NULL,
  pcl INTEGER,
  level_dbm DOUBLE PRECISION,
  value DOUBLE PRECISION,
  value_text TEXT NOT NULL,
  unit TEXT NOT NULL,
  low DOUBLE PRECISION,
  high DOUBLE PRECISION,
  result TEXT NOT NULL,
  status INTEGER,
  note TEXT NOT NULL,
  started TEXT NOT NULL,
  duration_s DOUBLE PRECISION NOT NULL,
  points TEXT,
  point_limits TEXT,
  PRIMARY KEY (run_id, position)
);
INSERT INTO schema_version (version, applied) VALUES (1, '2026-12-22T11:16:00Z');
INSERT INTO runs (id, format, tool, tool_version, library_version, station, resource, dry_run, plan, plan_sha256, band, imei, limits_file, started, ended, duration_s, bench_estimate_s, verdict, exit_status, record) VALUES ('0123456789abcdef0123456789abcdef', 1, 'korvane-run', '1.1.0', '1.0.0', 'bench-7', 'SIM::scenario=absent', FALSE, 'plans/bench.plan', '0bc80c5fe8dd002fc9ea3046cf8143a9c55ce94d2f01dabfd98d1a9c6e52bd49', 'gsm900', '123456 78 901234 56', 'limits/bench.limits', '2026-12-22T11:16:25.123Z', '2026-12-22T11:16:40.623Z', 15.5, NULL, 'ERROR', 2, '{
  "format": 1,
  "id": "0123456789abcdef0123456789abcdef",
  "tool": "korvane-run",
  "tool_version": "1.1.0",
  "library_version": "1.0.0",
  "station": "bench-7",
  "resource": "SIM::scenario=absent",
  "dry_run": false,
  "plan": "plans/bench.plan",
  "plan_sha256": "0bc80c5fe8dd002fc9ea3046cf8143a9c55ce94d2f01dabfd98d1a9c6e52bd49",
  "band": "gsm900",
  "imei": "123456 78 901234 56",
  "limits_file": "limits/bench.limits",
  "started": "2026-12-22T11:16:25.123Z",
  "ended": "2026-12-22T11:16:40.623Z",
  "duration_s": 15.5,
  "bench_estimate_s": null,
  "verdict": "ERROR",
  "exit_status": 2,
  "rows": [
    {"step": "", "line": 0, "band": "", "name": "open", "quantity": "open", "pcl": null, "level_dbm": null, "value": null, "value_text": "", "unit": "", "low": null, "high": null, "result": "PASS", "status": 0, "note": "", "started": "2026-12-22T11:16:25.123Z", "duration_s": 0.25},
    {"step": "power 5 12 19", "line": 3, "band": "GSM900", "name": "power PCL 12", "quantity": "power", "pcl": 12, "level_dbm": null, "value": 23.25, "value_text": "23.3 dBm", "unit": "dBm", "low": 16, "high": 22, "result": "FAIL", "status": 0, "note": "say \"hi\" \\ back\n\ttab\r\u0001\u001f µ€😀￾ � �� <&''>", "started": "2026-12-22T11:16:26.123Z", "duration_s": 1.5},
    {"step": "errors -102 frames=500", "line": 5, "band": "GSM900", "name": "FER at -102 dBm", "quantity": "fer", "pcl": null, "level_dbm": -102, "value": null, "value_text": "none", "unit": "%", "low": null, "high": null, "result": "ERROR", "status": -3, "note": "no result", "started": "2026-12-22T11:16:27.623Z", "duration_s": 1.5},
    {"step": "sensitivity", "line": 6, "band": "GSM900", "name": "sensitivity", "quantity": "sensitivity", "pcl": null, "level_dbm": null, "value": -104, "value_text": "-104.0 dBm", "unit": "dBm", "low": null, "high": -102, "result": "PASS", "status": 0, "note": "", "started": "2026-12-22T11:16:29.123Z", "duration_s": 5, "points": [{"level_dbm": -102, "class_ib": 0.1, "class_ii": 0.5, "fer": 0}, {"level_dbm": -104, "class_ib": 0.3, "class_ii": 1.5, "fer": 0.05}, {"level_dbm": -106, "class_ib": null, "class_ii": 2.5, "fer": 0.2}], "point_limits": {"class_ib": 0.4, "class_ii": 2, "fer": 0.1}},
    {"step": "imei", "line": 7, "band": "GSM900", "name": "imei", "quantity": "imei", "pcl": null, "level_dbm": null, "value": null, "value_text": "123456 78 901234 56", "unit": "", "low": null, "high": null, "result": "PASS", "status": 0, "note": "", "started": "2026-12-22T11:16:34.123Z", "duration_s": 0.5},
    {"step": "handover dcs1800 512", "line": 8, "band": "GSM900", "name": "handover", "quantity": "handover", "pcl": null, "level_dbm": null, "value": null, "value_text": "", "unit": "", "low": null, "high": null, "result": "SKIPPED", "status": null, "note": "", "started": "2026-12-22T11:16:34.623Z", "duration_s": 0}
  ]
}
');
INSERT INTO rows (run_id, position, step, line, band, name, quantity, pcl, level_dbm, value, value_text, unit, low, high, result, status, note, started, duration_s) VALUES ('0123456789abcdef0123456789abcdef', 0, '', 0, '', 'open', 'open', NULL, NULL, NULL, '', '', NULL, NULL, 'PASS', 0, '', '2026-12-22T11:16:25.123Z', 0.25);
