// The operator's page: the station's state from /api/events (the whole state
// at every change), drawn as it comes; Start, Stop and a prompt's Continue
// post to the station with its token, which the address the station printed
// carries.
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

// The rows of a step of several values (a power step's PCLs, the
// modulation's phase and frequency errors) by what sets each apart: the
// words their names do not share from the start, a number with the word
// that names it ("power PCL 5" -> "PCL 5").
function labels(rows) {
  const words = rows.map((r) => r.name.split(" "));
  let common = 0;
  while (words.every((w) => common < w.length - 1 && w[common] === words[0][common])) common++;
  if (common > 0 && words.some((w) => /^[-\d]/.test(w[common]))) common--;
  return words.map((w) => w.slice(common).join(" "));
}

// A step's values (or limits), each labelled when there are several, each
// marked with its row's result so that the one that failed stands out.
function drawEach(td, step, field) {
  const rows = step.rows.filter((r) => r[field]);
  const named = rows.length > 1 ? labels(rows) : null;
  rows.forEach((r, i) => {
    if (i) td.append(", ");
    const part = document.createElement("span");
    part.textContent = (named ? named[i] + ": " : "") + r[field];
    part.dataset.result = r.result;
    td.append(part);
  });
}

// The tester's signalling states in the words of the bench: a call that did
// not come up, or one that dropped, says what the handset did.
function inWords(row) {
  const found = /state (\d+)\)?$/.exec(row.value_text);
  if (!found || (row.name !== "call" && row.name !== "call lost")) return "";
  const state = Number(found[1]);
  if (row.name === "call") {
    return state === 0 ? "the tester's cell was off"
      : state === 1 ? "the handset did not come onto the tester's cell (is it switched on, with its cable?)"
        : state === 2 || state === 6 ? "the handset did not answer the call"
          : "the call did not come up";
  }
  return state === 2 ? "the call dropped: the handset is still on the cell, but no longer in the call"
    : state <= 1 ? "the call dropped: the handset left the tester's cell"
      : "the call dropped";
}

// Under the verdict: every row that failed or erred, with its value, its
// limits and why.
function drawReasons(run) {
  const list = $("reasons");
  list.replaceChildren();
  for (const step of run.steps) {
    for (const row of step.rows) {
      if (row.result !== "FAIL" && row.result !== "ERROR") continue;
      const item = document.createElement("li");
      item.dataset.result = row.result;
      const name = document.createElement("strong");
      name.textContent = row.name;
      const value = row.value_text ? ": " + row.value_text + (row.limits ? " (limits " + row.limits + ")" : "") : "";
      const why = inWords(row) || row.note;
      item.append(name, value + (why ? " — " + why : ""));
      if (why !== row.note && row.note) item.title = row.note;
      list.append(item);
    }
  }
}

// Under the verdict: a serial whose earlier runs read another IMEI. The
// verdict stands as measured; the operator checks the label.
function drawIdentity(run) {
  const identity = $("identity");
  const earlier = run.earlier_imeis || [];
  identity.hidden = earlier.length === 0;
  identity.textContent = earlier.length === 0 ? ""
    : "Check the handset: " + run.serial + " was tested before with IMEI " + earlier.join(", ") +
      ", and this handset reads IMEI " + run.imei + ". Is the serial's label on the right handset?";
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
    drawEach(cell(row, "", "value"), step, "value_text");
    drawEach(cell(row, "", "limits"), step, "limits");
    const notes = step.rows.filter((r) => r.result !== "PASS" && r.note).map((r) => r.name + ": " + r.note);
    if (notes.length) row.title = notes.join("\n");
  });
  tick();
}

// The running step's time goes on between updates, and so does the
// operator's at a prompt.
function tick() {
  if (!state) return;
  const prompt = state.prompt;
  if (prompt) {
    const waited = prompt.waited_s + (performance.now() - received) / 1000;
    $("prompt-time").textContent = Math.floor(waited) + " s of " + Math.round(prompt.timeout_s) + " s";
  }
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

function describe(list, entries) {
  list.replaceChildren();
  for (const [name, value] of entries) {
    const dt = document.createElement("dt");
    dt.textContent = name;
    const dd = document.createElement("dd");
    dd.textContent = String(value);
    dd.dataset.term = name;
    list.append(dt, dd);
  }
}

function percent(value) {
  return value === null ? "-" : value.toFixed(1) + " %";
}

// As the station summary says them: runs by their verdict, handsets by
// their last run; a yield of no handset yet is "-".
// The counts are the shift's when the station counts by shifts.
function drawCounts(c, shiftBegan) {
  describe($("counts"), [
    ...(shiftBegan ? [["Shift", "since " + utc(shiftBegan)]] : []),
    ["Runs", `${c.runs} (${c.passed} passed, ${c.failed} failed, ${c.errored} errored, ${c.aborted} aborted)`],
    ["Handsets tested", `${c.handsets} (${c.handsets_passed} passed, ${c.handsets_failed} failed, ` +
      `${c.handsets_errored} errored, by their last run)`],
    ["First-pass yield", percent(c.first_pass_yield)],
    ["Final yield", percent(c.final_yield)],
    ["Sent to rework", c.reworked],
    ["Refused", c.refused],
  ]);
}

// "2027-01-01T09:00:00Z" as "2027-01-01 09:00 UTC".
function utc(time) {
  return time.slice(0, 10) + " " + time.slice(11, 16) + " UTC";
}

function drawHealth(h) {
  const golden = !h.golden_check ? "none (no losses)"
    : h.golden_refused ? h.golden_check + ": no handset is tested until a golden check passes again"
      : h.golden_check + (h.golden_expires ? ", valid until " + utc(h.golden_expires) : "");
  const database = !h.database ? "none"
    : h.database_reachable === null ? "not asked yet"
      : h.database_reachable ? "reachable" : "not reachable" + (h.database_error ? ": " + h.database_error : "");
  const retest = h.retest_rule ? "on"
    : !h.database ? "off (no database)"
      : h.database_reachable === false ? "off while the database cannot be reached" : "off";
  describe($("health"), [
    ["Golden check", golden],
    ["Database", database],
    ["Retest rule", retest],
    ["Outbox", h.waiting_in_outbox === null ? "none" : h.waiting_in_outbox + " waiting"],
  ]);
  $("health").dataset.healthy = String(!h.golden_refused && h.database_reachable !== false &&
    !h.waiting_in_outbox);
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

// A plan's prompt, large, until it is answered here or at the terminal;
// Continue takes the focus, so that Enter answers it.
function drawPrompt(prompt) {
  const shown = !$("prompt").hidden;
  $("prompt").hidden = !prompt;
  if (!prompt) {
    if (shown) $("serial").focus();
    return;
  }
  $("prompt-text").textContent = prompt.text;
  $("continue").disabled = false;
  if (!shown) $("continue").focus();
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
  // A stopped run ends once the export under way has returned: up to the
  // polls of a call after signalling went off.
  $("message").textContent = state.message || (!run.stop_reason ? ""
    : state.state === "running" ? "stopping (" + run.stop_reason + "): signalling is off; the run ends once the tester's driver returns"
    : run.stop_reason);
  drawReasons(run);
  drawIdentity(run);
  $("start").disabled = state.state !== "waiting";
  // Start needs an operator signed in; signing in and out, and approving,
  // are between runs.
  const signedIn = Boolean(state.operator);
  document.body.dataset.signedIn = signedIn ? "yes" : "no";
  $("operator-name").textContent = state.operator || "";
  $("start").disabled = state.state !== "waiting" || !signedIn;
  $("sign-in").disabled = $("sign-out").disabled = state.state !== "waiting";
  $("approval").hidden = !state.changes;
  $("changes").textContent = state.changes || "";
  $("approve").disabled = state.state !== "waiting";
  $("stop").disabled = state.state !== "running";
  document.body.dataset.state = state.state;
  drawSteps(run);
  drawPrompt(state.prompt);
  drawCounts(state.counts, state.shift_began);
  drawHealth(state.health);
  drawAlarms(state.alarms);
  drawLastRuns(state.last_runs);
}

async function post(path, body, what) {
  try {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Korvane-Token": token },
      body: JSON.stringify(body),
    });
    const answer = await response.json().catch(() => ({ message: response.statusText }));
    $("notice").textContent = response.ok ? answer.message : what + " refused (" + response.status + "): " + answer.message;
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
    $("connection").textContent = !state || state.state !== "finished" ? "connection lost: reconnecting…"
      : state.must_restart ? "the station is restarting: this page reconnects by itself"
      : "the station's session is over";
    $("connection").dataset.connected = "no";
  };
}

// A scan ends with Enter, which starts the run: whatever the station
// answers, the field is emptied, so that the next scan is a serial of its
// own, never one appended to a scan the station refused.
async function start() {
  const serial = $("serial").value.trim();
  $("serial").value = "";
  $("serial").focus();
  await post("/api/start", { serial }, serial ? "start of " + serial : "start");
}
$("start-form").addEventListener("submit", (event) => {
  event.preventDefault();
  start();
});
// While Start is off (a run under way), Enter would not submit the form:
// the station is asked all the same, and its answer says why it refuses.
$("serial").addEventListener("keydown", (event) => {
  if (event.key !== "Enter" || !$("start").disabled) return;
  event.preventDefault();
  start();
});
$("stop").addEventListener("click", () => post("/api/stop", {}, "stop"));
$("continue").addEventListener("click", () => {
  $("continue").disabled = true;  // once: the station takes one answer
  post("/api/continue", {}, "continue");
});
// A badge scan ends with Enter too: the field is emptied whatever the answer.
$("operator-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const name = $("operator").value.trim();
  $("operator").value = "";
  post("/api/operator", { operator: name }, "sign-in of " + name).then((ok) => { if (ok) $("serial").focus(); });
});
$("sign-out").addEventListener("click", () => post("/api/operator", { operator: "" }, "sign-out"));
// The secret leaves the field as soon as it is sent.
$("approve-form").addEventListener("submit", (event) => {
  event.preventDefault();
  const engineer = $("engineer").value.trim();
  const secret = $("secret").value;
  $("secret").value = "";
  post("/api/approve", { engineer, secret }, "approval");
});
if (!token) $("notice").textContent = "viewing only: this address has no token, so Start and Stop are refused";
setInterval(tick, 200);
connect();
