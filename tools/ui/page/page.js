// The operator's page: the station's state from /api/events (the whole state
// at every change), drawn as it comes; Start and Stop post to the station
// with its token, which the address the station printed carries.
"use strict";

const token = new URLSearchParams(location.search).get("token") || "";
let state = null;
let received = 0;  // performance.now() when `state` came

const $ = (id) => document.getElementById(id);

function seconds(value) {
  return value === null || value === undefined ? "" : value.toFixed(1) + " s";
}

function cell(row, text, className) {
  const td = row.insertCell();
  td.textContent = text;
  if (className) td.className = className;
  return td;
}

function valueOf(step) {
  return step.rows.filter((r) => r.value_text).map((r) => r.value_text).join(", ");
}

function limitsOf(step) {
  return step.rows.filter((r) => r.limits).map((r) => r.limits).join(", ");
}

function drawSteps(run) {
  const body = $("steps").tBodies[0];
  body.replaceChildren();
  run.steps.forEach((step, index) => {
    const row = body.insertRow();
    row.dataset.state = step.state;
    cell(row, String(index + 1));
    cell(row, step.text);
    cell(row, step.band);
    cell(row, step.state === "waiting" ? "waiting" : step.state, "state");
    const time = cell(row, "", "time");
    time.dataset.step = String(index);
    cell(row, valueOf(step), "value");
    cell(row, limitsOf(step), "limits");
    const notes = step.rows.filter((r) => r.result !== "PASS" && r.note).map((r) => r.name + ": " + r.note);
    if (notes.length) row.title = notes.join("\n");
  });
  tick();
}

// The running step's time goes on between updates.
function tick() {
  if (!state) return;
  const run = state.run;
  const later = state.state === "running" ? (performance.now() - received) / 1000 : 0;
  for (const td of document.querySelectorAll("#steps td.time")) {
    const step = run.steps[Number(td.dataset.step)];
    if (step.state === "waiting") {
      td.textContent = "";
    } else if (step.state === "running") {
      td.textContent = seconds(step.elapsed_s + later) + " of " + seconds(step.deadline_s);
    } else {
      td.textContent = seconds(step.elapsed_s);
    }
  }
}

function drawCounts(counts) {
  const list = $("counts");
  list.replaceChildren();
  for (const [name, value] of [["Tested", counts.runs], ["Handsets", counts.handsets], ["Passed", counts.passed],
    ["Failed", counts.failed], ["Sent to rework", counts.reworked], ["First-pass yield", counts.first_pass_yield.toFixed(1) + " %"],
    ["Final yield", counts.final_yield.toFixed(1) + " %"]]) {
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.textContent = String(value);
    dd.dataset.count = name;
    list.append(dt, dd);
  }
}

// A serial may be 64 characters: the side column shows its start and its
// end, which tell handsets of a batch apart, and the whole in its tooltip.
function shortened(text) {
  return text.length <= 20 ? text : text.slice(0, 8) + "…" + text.slice(-8);
}

function drawLastRuns(runs) {
  const body = $("last-runs").tBodies[0];
  body.replaceChildren();
  for (const run of runs) {
    const row = body.insertRow();
    const started = cell(row, run.started.slice(11, 16));  // UTC hours and minutes; the rest in its tooltip
    started.title = run.started;
    const handset = run.serial || run.imei || "-";
    cell(row, shortened(handset), "serial").title = handset;
    cell(row, run.attempt === null ? "-" : String(run.attempt));
    cell(row, run.verdict, "verdict-" + run.verdict);
    cell(row, seconds(run.duration_s));
  }
}

// What the supervisor must see before the yield drops, over the session's
// runs (and, once it has ended, against the line's): how each was computed
// in its tooltip.
function drawAlarms(alarms) {
  const list = $("alarms");
  list.replaceChildren();
  if (!alarms.length) {
    const none = document.createElement("li");
    none.textContent = "none";
    none.className = "none";
    list.append(none);
  }
  for (const alarm of alarms) {
    const item = document.createElement("li");
    item.dataset.level = alarm.level;
    const level = document.createElement("strong");
    level.textContent = alarm.level;
    item.append(level, " " + alarm.kind + " " + alarm.subject + ": " + alarm.text);
    item.title = alarm.how;
    list.append(item);
  }
}

function draw(next) {
  state = next;
  received = performance.now();
  const run = state.run;
  $("station").textContent = state.station;
  $("plan").textContent = run.plan || "-";
  $("band").textContent = run.band || "-";
  $("run-serial").textContent = run.serial || "-";
  $("imei").textContent = run.imei || "-";
  $("progress").textContent = run.step ? "step " + run.step + " of " + run.steps_total
    : run.opening ? "opening the tester" : "-";
  const verdict = $("verdict");
  if (state.state === "running") {
    verdict.dataset.verdict = "running";
    verdict.textContent = run.step ? "step " + run.step + " of " + run.steps_total : "starting";
  } else if (run.verdict) {
    verdict.dataset.verdict = run.verdict;
    verdict.textContent = run.verdict;
  } else {
    verdict.dataset.verdict = "";
    verdict.textContent = state.state === "waiting" ? "READY" : "…";
  }
  $("message").textContent = state.message || (state.state !== "running" && run.stop_reason ? run.stop_reason : "");
  $("start").disabled = state.state !== "waiting";
  $("stop").disabled = state.state !== "running";
  document.body.dataset.state = state.state;
  drawSteps(run);
  drawCounts(state.counts);
  drawAlarms(state.alarms);
  drawLastRuns(state.last_runs);
}

async function post(path, body) {
  try {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({ message: response.statusText }));
    $("notice").textContent = response.ok ? answer.message : "refused (" + response.status + "): " + answer.message;
    $("notice").dataset.status = String(response.status);
    return response.ok;
  } catch (error) {
    $("notice").textContent = "the station cannot be reached: " + error;
    $("notice").dataset.status = "0";
    return false;
  }
}

function connect() {
  const events = new EventSource("/api/events");
  events.onopen = () => {
    $("connection").textContent = "live";
    $("connection").dataset.connected = "yes";
  };
  events.onmessage = (event) => draw(JSON.parse(event.data));
  // The browser connects again by itself and is sent the whole state.
  events.onerror = () => {
    // After the session's end the station is gone on purpose; a station
    // started again on the same address is found by the same reconnecting.
    $("connection").textContent = state && state.state === "finished"
      ? "the station's session is over" : "connection lost: reconnecting…";
    $("connection").dataset.connected = "no";
  };
}

$("start-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const serial = $("serial").value.trim();
  if (await post("/api/start", { serial })) $("serial").value = "";
  $("serial").focus();
});
$("stop").addEventListener("click", () => post("/api/stop", {}));
if (!token) $("notice").textContent = "viewing only: this address has no token, so Start and Stop are refused";
setInterval(tick, 200);
connect();
