'use strict';
// The report page: filters, the figures across runs added up from the groups
// the filters select, and one run at a time drawn on demand. After every
// drawing the page checks that each chart shows its data (see checkCharts).
(function () {
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const T = data.texts;
  const text = (index) => (index === null || index === undefined ? '' : T[index]);
  const BINS = data.bins;
  const PAGE_SIZE = 15;
  // Data colours are opaque: the page's check looks for them in the plot area.
  const COLOR = { fail: '#c62828', accent: '#1565c0', grey: '#b0bec5', mask: 'rgba(46, 125, 50, 0.13)',
                  maskLine: '#81c784', ib: '#1565c0', ii: '#00897b', fer: '#c2185b' };

  // Field positions of the compact arrays written by page.py.
  const RUN = { id: 0, station: 1, plan: 2, band: 3, started: 4, duration: 5, verdict: 6, exit: 7,
                resource: 8, dry: 9, imei: 10, tool: 11, library: 12, limits: 13, bench: 14, rows: 15,
                calibration: 16, serial: 17, attempt: 18, kind: 19, earlier: 20, operator: 21 };
  // A row is its shape (what the plan asks, the same in every run of a plan)
  // and what this run measured.
  const SHAPE = ['step', 'line', 'band', 'name', 'quantity', 'pcl', 'level', 'unit', 'low', 'high', 'arfcn'];
  const SHAPE_TEXTS = new Set(['step', 'band', 'name', 'quantity', 'unit']);
  function decodeRow([shape, value, valueText, result, status, note, points, pointLimits]) {
    const row = { value, valueText: text(valueText), result: text(result), status, note: text(note), points, pointLimits };
    data.shapes[shape].forEach((field, i) => { row[SHAPE[i]] = SHAPE_TEXTS.has(SHAPE[i]) ? text(field) : field; });
    return row;
  }
  const GROUP = { station: 0, band: 1, plan: 2, day: 3, verdicts: 4, failing: 5, moments: 6, first: 7 };
  // index: the capability index that fits the quantity (Cpk, Cpu, Cpl) or
  // null where none does; reason: what it is, or why there is none.
  const QUANTITY = { label: 0, band: 1, name: 2, unit: 3, low: 4, high: 5, origin: 6, width: 7, center: 8,
                     index: 9, reason: 10 };

  Chart.defaults.animation = false;
  Chart.defaults.maintainAspectRatio = false;
  Chart.defaults.font.family = getComputedStyle(document.body).fontFamily;
  Chart.defaults.color = '#52606d';

  const $ = (id) => document.getElementById(id);
  const el = (tag, attributes, ...children) => {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (name === 'text') node.textContent = value; else node.setAttribute(name, value);
    }
    for (const child of children) node.append(child);
    return node;
  };
  const number = (value, digits = 3) => (value === null || value === undefined ? '–'
    : String(Number(value.toFixed(digits))));
  const percent = (value) => (value === null ? '–' : (100 * value).toFixed(1) + ' %');
  const badge = (result) => el('span', { class: 'badge ' + result, text: result });

  // Charts by the part of the page they belong to, destroyed when it is redrawn.
  const charts = { overview: [], run: [] };
  function draw(part, canvas, config, probes) {
    const chart = new Chart(canvas, config);
    charts[part].push({ chart, probes });
    return chart;
  }
  function clear(part) {
    for (const { chart } of charts[part]) chart.destroy();
    charts[part] = [];
  }

  // ---- Filters ------------------------------------------------------------
  const filters = { station: '', band: '', plan: '', from: '', to: '' };
  function fillSelect(select, values) {
    select.replaceChildren(el('option', { value: '', text: 'all' }),
      ...values.map((value) => el('option', { value, text: value })));
  }
  function distinct(position) {
    return [...new Set(data.groups.map((group) => text(group[position])))].sort();
  }
  const matches = (station, band, plan, day) =>
    (!filters.station || station === filters.station) && (!filters.band || band === filters.band) &&
    (!filters.plan || plan === filters.plan) && (!filters.from || day >= filters.from) &&
    (!filters.to || day <= filters.to);
  const selectedGroups = () => data.groups.filter((g) =>
    matches(text(g[GROUP.station]), text(g[GROUP.band]), text(g[GROUP.plan]), g[GROUP.day]));

  // ---- Figures across runs (the arithmetic of stats.py) --------------------
  function merge(groups) {
    const verdicts = [0, 0, 0, 0], failing = new Map(), byDay = new Map(), moments = new Map();
    for (const group of groups) {
      const counts = group[GROUP.verdicts];
      counts.forEach((count, i) => { verdicts[i] += count; });
      const failed = group[GROUP.failing];
      for (let i = 0; i < failed.length; i += 2) {
        const label = text(failed[i]);
        failing.set(label, (failing.get(label) || 0) + failed[i + 1]);
      }
      const day = byDay.get(group[GROUP.day]) || [0, 0];
      day[0] += counts.reduce((a, b) => a + b, 0);
      day[1] += counts[0];
      byDay.set(group[GROUP.day], day);
      for (const part of group[GROUP.moments]) {
        let sum = moments.get(part[0]);
        if (!sum) moments.set(part[0], sum = { n: 0, total: 0, totalSq: 0, bins: new Array(BINS).fill(0) });
        sum.n += part[1];
        // null: sums beyond the doubles, as stats.py writes them; they stay null.
        if (sum.total === null || part[2] === null) sum.total = sum.totalSq = null;
        else { sum.total += part[2]; sum.totalSq += part[3]; }
        if (sum.total !== null && !(Number.isFinite(sum.total) && Number.isFinite(sum.totalSq))) sum.total = sum.totalSq = null;
        for (let i = 4; i < part.length; i += 2) sum.bins[part[i]] += part[i + 1];
      }
    }
    const days = [...byDay.entries()].sort((a, b) => (a[0] < b[0] ? -1 : 1));
    const pareto = [...failing.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1));
    return { verdicts, days, pareto, moments };
  }
  const finite = (value) => (Number.isFinite(value) ? value : null);
  function meanSigma(sum, quantity) {
    if (!sum || sum.n === 0 || sum.total === null) return [null, null];
    const average = sum.total / sum.n, mean = finite(quantity[QUANTITY.center] + average);
    if (sum.n < 2 || mean === null) return [mean, null];
    const variance = Math.max(0, (sum.totalSq - sum.n * average * average) / (sum.n - 1));
    return [mean, finite(Math.sqrt(variance))];
  }
  function cpk(mean, sigma, low, high) {
    if (mean === null || !sigma) return null;
    const sides = [];
    if (high !== null) sides.push(high - mean);
    if (low !== null) sides.push(mean - low);
    return finite(Math.min(...sides) / (3 * sigma));
  }
  const capabilityOf = (quantity, mean, sigma) => (quantity[QUANTITY.index] === null ? null
    : cpk(mean, sigma, quantity[QUANTITY.low], quantity[QUANTITY.high]));
  const cpkText = (value) => (value === null ? '–' : value.toFixed(2));
  const cpkClass = (value) => (value === null ? '' : value < 1 ? 'cpk-bad' : value < 1.33 ? 'cpk-low' : 'cpk-good');

  // First-pass yield: a handset (its serial, else its IMEI; a run with
  // neither is a handset of its own) counts as passed when its first attempt
  // of the report passed. Each group counts the handsets whose first attempt
  // it holds, so that the figure
  // of the selected groups needs no run.
  function firstPass() {
    let handsets = 0, passed = 0;
    for (const group of selectedGroups()) { handsets += group[GROUP.first][0]; passed += group[GROUP.first][1]; }
    return { handsets, passed };
  }

  function renderOverview() {
    clear('overview');
    const totals = merge(selectedGroups());
    const runs = totals.verdicts.reduce((a, b) => a + b, 0);
    totals.firstPass = firstPass();
    const { handsets, passed } = totals.firstPass;
    $('tiles').replaceChildren(
      tile(String(runs), 'runs'),
      tile(runs ? percent(totals.verdicts[0] / runs) : '–', `run yield (${totals.verdicts[0]} of ${runs} runs passed)`, 'run-yield'),
      tile(handsets ? percent(passed / handsets) : '–',
           `first-pass yield (${passed} of ${handsets} handsets passed their first run)`, 'first-pass-yield'),
      ...(data.summary.final_yield === null || data.summary.final_yield === undefined ? [] : [
        tile(percent(data.summary.final_yield), `final yield (of ${data.summary.handsets_seen} handsets, those that passed at any run)`, 'final-yield')]),
      ...(data.summary.reworked ? [tile(String(data.summary.reworked), 'sent to rework (the retest rule: not tested)', 'reworked')] : []),
      ...Object.entries(data.summary.station_runs).sort().map(([kind, count]) =>
        tile(String(count), `${kind} runs (the station's own: listed, not counted)`, 'station-' + kind)),
      ...data.verdicts.slice(1).map((verdict, i) => tile(String(totals.verdicts[i + 1]), verdict)));
    drawYield(totals.days);
    drawPareto(totals.pareto);
    drawQuantities(totals.moments);
    return totals;
  }
  function tile(value, label, id) {
    return el('div', { class: 'tile', ...(id ? { id } : {}) }, el('b', { text: value }), el('span', { text: label }));
  }

  function drawYield(days) {
    draw('overview', $('yield-chart'), {
      type: 'bar',
      data: {
        labels: days.map(([day]) => day),
        datasets: [
          { type: 'line', label: 'run yield %', data: days.map(([, [runs, passed]]) => 100 * passed / runs),
            borderColor: COLOR.accent, backgroundColor: COLOR.accent, pointRadius: 2, borderWidth: 2, yAxisID: 'y' },
          { label: 'runs', data: days.map(([, [runs]]) => runs), backgroundColor: COLOR.grey, yAxisID: 'runs' },
        ],
      },
      options: {
        interaction: { mode: 'index', intersect: false },
        scales: { y: { min: 0, max: 100, title: { display: true, text: 'run yield %' } },
                  runs: { position: 'right', beginAtZero: true, grid: { display: false }, title: { display: true, text: 'runs' } },
                  x: { ticks: { maxTicksLimit: 12 } } },
      },
    }, [COLOR.accent]);
  }

  // A label as lines of about `width` characters, broken between words.
  function wrap(label, width) {
    const lines = [];
    for (const word of label.split(' ')) {
      if (lines.length && lines[lines.length - 1].length + 1 + word.length <= width) lines[lines.length - 1] += ' ' + word;
      else lines.push(word);
    }
    return lines;
  }

  function drawPareto(pareto) {
    const box = $('pareto-box');
    if (!pareto.length) { box.replaceChildren(el('p', { class: 'empty', text: 'No failing steps in these runs.' })); return; }
    const top = pareto.slice(0, 15);
    const all = pareto.reduce((sum, [, count]) => sum + count, 0);
    let running = 0;
    // Bars across, most first from the top: the labels stand level on the
    // left, one line each, and the chart grows with the number of bars.
    const canvas = el('canvas', { id: 'pareto-chart' });
    box.replaceChildren(canvas);
    const labels = top.map(([label]) => wrap(label, 22));
    const lines = Math.max(...labels.map((label) => label.length));
    box.style.height = `${Math.max(280, 90 + (8 + 16 * lines) * top.length)}px`;
    draw('overview', canvas, {
      type: 'bar',
      data: {
        labels,
        datasets: [
          { type: 'line', label: 'cumulative %', data: top.map(([, count]) => 100 * (running += count) / all),
            borderColor: COLOR.accent, backgroundColor: COLOR.accent, pointRadius: 2, borderWidth: 2, xAxisID: 'share' },
          { label: 'failing rows', data: top.map(([, count]) => count), backgroundColor: COLOR.fail, xAxisID: 'x' },
        ],
      },
      options: {
        indexAxis: 'y',
        scales: { x: { beginAtZero: true, ticks: { precision: 0 }, title: { display: true, text: 'failing rows' } },
                  share: { position: 'top', min: 0, max: 100, grid: { display: false }, title: { display: true, text: 'cumulative %' } },
                  y: { ticks: { autoSkip: false } } },
      },
    }, [COLOR.fail]);
  }

  function drawQuantities(moments) {
    const head = el('tr', {}, ...['Quantity', 'n', 'mean', 'σ', 'LSL', 'USL', 'Index', 'Value', 'Why this index or none'].map((name, i) =>
      el('th', { class: i && i < 8 ? 'num' : '', text: name })));
    const body = el('tbody');
    const cards = [];
    data.quantities.forEach((quantity, index) => {
      const sum = moments.get(index);
      if (!sum) return;
      const [mean, sigma] = meanSigma(sum, quantity);
      const low = quantity[QUANTITY.low], high = quantity[QUANTITY.high], unit = quantity[QUANTITY.unit];
      const indexName = quantity[QUANTITY.index], capability = capabilityOf(quantity, mean, sigma);
      body.append(el('tr', {}, el('td', { text: quantity[QUANTITY.label] }),
        ...[String(sum.n), number(mean), number(sigma), number(low), number(high)].map((value) => el('td', { class: 'num', text: value })),
        el('td', { class: 'num', text: indexName || 'none' }),
        el('td', { class: 'num ' + cpkClass(capability), text: indexName ? cpkText(capability) : '' }),
        el('td', { class: 'note', text: quantity[QUANTITY.reason] })));
      const canvas = el('canvas');
      cards.push(el('figure', { class: 'card' },
        el('figcaption', {}, quantity[QUANTITY.label] + ' ',
          el('span', { class: cpkClass(capability), text: indexName ? `${indexName} ${cpkText(capability)}` : '' }),
          el('small', { text: `n ${sum.n}, mean ${number(mean)} ${unit}, σ ${number(sigma)} ${unit}` })),
        el('div', { class: 'chart small' }, canvas)));
      cards[cards.length - 1].draw = () => drawHistogram(canvas, quantity, sum);
    });
    $('capability').replaceChildren(el('thead', {}, head), body);
    $('histograms').replaceChildren(...cards);
    for (const card of cards) card.draw();
  }

  function drawHistogram(canvas, quantity, sum) {
    const origin = quantity[QUANTITY.origin], width = quantity[QUANTITY.width];
    const bars = sum.bins.map((count, i) => ({ x: origin + (i + 0.5) * width, y: count }));
    const top = Math.max(...sum.bins) * 1.1;
    const limit = (value, label) => ({ type: 'line', label, data: [{ x: value, y: 0 }, { x: value, y: top }],
      borderColor: COLOR.fail, borderDash: [5, 4], borderWidth: 2, pointRadius: 0 });
    const datasets = [{ type: 'bar', label: 'runs', data: bars, backgroundColor: COLOR.accent,
                        barPercentage: 1, categoryPercentage: 1, borderWidth: 0 }];
    if (quantity[QUANTITY.low] !== null) datasets.push(limit(quantity[QUANTITY.low], 'LSL'));
    if (quantity[QUANTITY.high] !== null) datasets.push(limit(quantity[QUANTITY.high], 'USL'));
    draw('overview', canvas, {
      data: { datasets },
      options: {
        plugins: { legend: { display: false },
                   tooltip: { callbacks: { title: (items) => items[0].dataset.type === 'bar'
                     ? `${number(items[0].raw.x - width / 2)} to ${number(items[0].raw.x + width / 2)} ${quantity[QUANTITY.unit]}`
                       + (items[0].dataIndex === 0 || items[0].dataIndex === BINS - 1 ? ' (and beyond)' : '')
                     : items[0].dataset.label } } },
        scales: { x: { type: 'linear', min: origin, max: origin + BINS * width, ticks: { includeBounds: false },
                       title: { display: true, text: quantity[QUANTITY.unit] } },
                  y: { beginAtZero: true, ticks: { precision: 0 } } },
      },
    }, [COLOR.accent]);
  }

  // ---- Runs -----------------------------------------------------------------
  let listPage = 0, chosen = null;
  function listedRuns() {
    const verdict = $('r-verdict').value, search = $('r-search').value.trim().toLowerCase();
    const listed = [];
    for (let i = data.runs.length - 1; i >= 0; --i) {  // newest first
      const run = data.runs[i];
      if (!matches(text(run[RUN.station]), text(run[RUN.band]), text(run[RUN.plan]), run[RUN.started].slice(0, 10))) continue;
      if (verdict === 'not-pass' && text(run[RUN.verdict]) === 'PASS') continue;
      if (search && !run[RUN.id].includes(search) && !(run[RUN.imei] || '').includes(search) &&
          !(run[RUN.serial] || '').toLowerCase().includes(search) &&
          !(run[RUN.operator] || '').toLowerCase().includes(search)) continue;
      listed.push(run);
    }
    return listed;
  }

  function renderList() {
    const listed = listedRuns();
    const pages = Math.max(1, Math.ceil(listed.length / PAGE_SIZE));
    listPage = Math.min(listPage, pages - 1);
    $('r-count').textContent = `${listed.length} runs`;
    const head = el('tr', {}, ...['Started', 'Station', 'Serial', 'Try', 'Operator', 'Band', 'Plan', 'Verdict', 'Duration', 'Run id'].map((name) =>
      el('th', { class: name === 'Duration' ? 'num' : '', text: name })));
    const body = el('tbody');
    for (const run of listed.slice(listPage * PAGE_SIZE, (listPage + 1) * PAGE_SIZE)) {
      const line = el('tr', { class: run === chosen ? 'chosen' : '' },
        el('td', { text: run[RUN.started].replace('T', ' ').replace('Z', '') }), el('td', { text: text(run[RUN.station]) }),
        serialCell(run), el('td', { class: 'num', text: run[RUN.attempt] === null ? '–' : String(run[RUN.attempt]) }),
        el('td', { text: run[RUN.operator] || '–' }), el('td', { text: text(run[RUN.band]) }), el('td', { text: planText(run) }),
        el('td', {}, badge(text(run[RUN.verdict]))), el('td', { class: 'num', text: number(run[RUN.duration], 1) + ' s' }),
        el('td', { text: run[RUN.id] }));
      line.addEventListener('click', () => {
        const began = performance.now();
        chosen = run;
        renderList();
        renderRun();
        checkCharts([], began);
      });
      body.append(line);
    }
    $('run-list').replaceChildren(el('thead', {}, head), body);
    const button = (label, page) => {
      const b = el('button', { type: 'button', text: label });
      b.disabled = page < 0 || page >= pages;
      b.addEventListener('click', () => { listPage = page; renderList(); });
      return b;
    };
    $('pager').replaceChildren(button('‹ newer', listPage - 1), el('span', { text: `page ${listPage + 1} of ${pages}` }),
      button('older ›', listPage + 1));
  }

  // A serial whose earlier runs read another IMEI than this run is flagged:
  // its label may be on another handset.
  const identityText = (run) => run[RUN.earlier].length === 0 ? ''
    : `this run read IMEI ${run[RUN.imei]}, the serial's earlier runs ${run[RUN.earlier].join(', ')}`;
  function serialCell(run) {
    const cell = el('td', { text: run[RUN.serial] || '–' });
    if (run[RUN.earlier].length) {
      cell.append(' ', el('span', { class: 'identity', title: identityText(run), text: 'other IMEI' }));
    }
    return cell;
  }

  // A calibration's or a golden check's plan says what kind of run it is.
  const planText = (run) => text(run[RUN.plan]) + (text(run[RUN.kind]) === 'production' ? '' : ` (${text(run[RUN.kind])})`);

  function limitsText(low, high, unit) {
    const u = unit ? ' ' + unit : '';
    if (low !== null && high !== null) return `${number(low)} to ${number(high)}${u}`;
    if (high !== null) return `≤ ${number(high)}${u}`;
    if (low !== null) return `≥ ${number(low)}${u}`;
    return '';
  }

  function renderRun() {
    clear('run');
    const box = $('run');
    if (!chosen) { box.replaceChildren(el('p', { class: 'empty', text: 'Choose a run in the list.' })); return; }
    const run = chosen, rows = run[RUN.rows] ? run[RUN.rows].map(decodeRow) : null;
    const facts = [['Run id', run[RUN.id]], ['Station', text(run[RUN.station])], ['Started', run[RUN.started]],
      ['Duration', number(run[RUN.duration], 1) + ' s' + (run[RUN.bench] !== null ? ` (bench about ${number(run[RUN.bench], 0)} s)` : '')],
      ['Serial', run[RUN.serial] || '–'], ['Attempt', run[RUN.attempt] === null ? '–' : String(run[RUN.attempt])],
      ['Operator', run[RUN.operator] || '–'],
      ['Plan', planText(run)], ['Band', text(run[RUN.band])], ['Resource', text(run[RUN.resource]) + (run[RUN.dry] ? ' (dry run)' : '')],
      ['IMEI', (run[RUN.imei] || '–') + (run[RUN.earlier].length ? ` (check the handset: ${identityText(run)})` : '')],
      ['Limits', text(run[RUN.limits]) || 'built in'],
      ['Versions', `korvane-run ${text(run[RUN.tool])}, library ${text(run[RUN.library])}`], ['Exit status', String(run[RUN.exit])],
      ['Losses', text(run[RUN.calibration]) || 'none']];
    const verdict = text(run[RUN.verdict]);
    if (!rows) {  // a run of the bounded list: its own page shows it whole
      const command = data.listed.command.replaceAll('{id}', run[RUN.id]);
      box.replaceChildren(
        el('h3', { id: 'run-heading' }, 'Run ', badge(verdict), ' ' + text(run[RUN.station])),
        factList(facts),
        el('p', { class: 'note' }, 'Its table and charts: ', el('a', { id: 'run-link', href: `run-${run[RUN.id]}.html`, text: `run-${run[RUN.id]}.html` }),
           ', which ', el('code', { text: command }), ' writes.'));
      return;
    }
    // A stopped run names the step under way when it was stopped, and counts
    // the steps it left unrun rather than listing them.
    const notRun = rows.filter((row) => row.result === 'ABORTED' && row.note === NOT_RUN).length;
    const failing = rows.filter((row) => ['FAIL', 'ERROR'].includes(row.result) ||
                                         (row.result === 'ABORTED' && row.note !== NOT_RUN));
    const heading = (failing.length ? failing.map((row) => row.name).join(', ') : `${rows.length} rows`) +
      (notRun ? `; ${notRun} step${notRun === 1 ? '' : 's'} not run` : '');
    const chartsBox = el('div', { class: 'run-charts' });
    box.replaceChildren(
      el('h3', { id: 'run-heading' }, 'Run ', badge(verdict), ' ' + heading),
      factList(facts),
      chartsBox, rowTable(rows));
    drawPower(chartsBox, rows);
    for (const row of rows) if (row.points) drawSensitivity(chartsBox, row);
  }

  // A run's facts, each value by an id of its own ("fact-serial").
  const factList = (facts) => el('dl', {}, ...facts.map(([name, value]) => el('div', {}, el('dt', { text: name }),
    el('dd', { id: 'fact-' + name.toLowerCase().replace(/\W+/g, '-'), text: value }))));

  const NOT_RUN = 'not run: the run was stopped';  // korvane-run's note on a step a stop left unrun

  function rowTable(rows) {
    const head = el('tr', {}, ...['Step', 'Band', 'Channel', 'Value', 'Limits', 'Result', 'Status', 'Note'].map((name) => el('th', { text: name })));
    const body = el('tbody');
    for (const row of rows) {
      body.append(el('tr', {}, el('td', { class: 'wrap', text: row.name, title: row.line ? `plan line ${row.line}: ${row.step}` : row.step }), el('td', { text: row.band }),
        el('td', { class: 'num', text: row.arfcn === null || row.arfcn === undefined ? '–' : String(row.arfcn) }),
        el('td', { class: 'num wrap', text: row.valueText || '–' }),
        el('td', { text: limitsText(row.low, row.high, row.unit) || '–' }),
        el('td', {}, badge(row.result)), el('td', { class: 'num', text: row.status === null ? '–' : String(row.status) }),
        el('td', { class: 'note', text: row.note })));
    }
    return el('table', { class: 'grid' }, el('thead', {}, head), body);
  }

  function chartCard(parent, title) {
    const canvas = el('canvas');
    parent.append(el('figure', { class: 'card' }, el('figcaption', { text: title }), el('div', { class: 'chart' }, canvas)));
    return canvas;
  }

  // Transmit power per PCL inside the band's tolerance mask: each row's own
  // limits, drawn as a window around its PCL; a chart per band and channel.
  function drawPower(parent, rows) {
    const bands = new Map();
    for (const row of rows) {
      if (row.quantity !== 'power' || row.pcl === null) continue;
      const band = row.arfcn === null || row.arfcn === undefined ? row.band : `${row.band} channel ${row.arfcn}`;
      if (!bands.has(band)) bands.set(band, []);
      bands.get(band).push(row);
    }
    for (const [band, powerRows] of bands) {
      powerRows.sort((a, b) => a.pcl - b.pcl);
      const mask = powerRows.map((row) => (row.low === null && row.high === null ? null
        : [row.low ?? row.high, row.high ?? row.low]));
      draw('run', chartCard(parent, `Transmit power per PCL, ${band}`), {
        type: 'bar',
        data: {
          labels: powerRows.map((row) => 'PCL ' + row.pcl),
          datasets: [
            { type: 'line', label: 'measured', data: powerRows.map((row) => row.value), showLine: false,
              pointRadius: 6, pointHoverRadius: 8, borderColor: COLOR.accent, backgroundColor: COLOR.accent,
              pointBackgroundColor: powerRows.map((row) => (row.result === 'PASS' ? COLOR.accent : COLOR.fail)),
              pointBorderColor: powerRows.map((row) => (row.result === 'PASS' ? COLOR.accent : COLOR.fail)) },
            { label: 'tolerance mask', data: mask, backgroundColor: COLOR.mask, borderColor: COLOR.maskLine,
              borderWidth: 1.5, borderSkipped: false, barPercentage: 0.6, grouped: false },
          ],
        },
        options: {
          plugins: { tooltip: { callbacks: { label: (item) => (item.dataset.type === 'line'
            ? `measured: ${powerRows[item.dataIndex].valueText}`
            : `mask: ${limitsText(powerRows[item.dataIndex].low, powerRows[item.dataIndex].high, 'dBm')}`) } } },
          scales: { y: { grace: '8%', title: { display: true, text: 'dBm' } } },
        },
      }, [COLOR.accent, COLOR.fail]);
    }
  }

  // The three error ratios of a sensitivity search against the level, with their limits.
  function drawSensitivity(parent, row) {
    const flat = row.points, limits = row.pointLimits;
    const levels = [];
    for (let i = 0; i < flat.length; i += 4) levels.push(flat[i]);
    const series = [['class Ib RBER', 1, COLOR.ib], ['class II RBER', 2, COLOR.ii], ['FER', 3, COLOR.fer]];
    const datasets = [];
    series.forEach(([label, offset, color], i) => {
      const points = [];
      for (let p = 0; p < flat.length; p += 4) if (flat[p + offset] !== null) points.push({ x: flat[p], y: flat[p + offset] });
      datasets.push({ label, data: points, borderColor: color, backgroundColor: color, pointRadius: 3, borderWidth: 2 });
      if (limits[i] !== null) {
        datasets.push({ label: label + ' limit', data: [{ x: Math.max(...levels), y: limits[i] }, { x: Math.min(...levels), y: limits[i] }],
                        borderColor: color, borderDash: [6, 4], borderWidth: 1.5, pointRadius: 0 });
      }
    });
    const title = `Sensitivity, ${row.band}: ${row.valueText}` + (row.note ? ` (${row.note})` : '');
    draw('run', chartCard(parent, title), {
      type: 'line',
      data: { datasets },
      options: {
        plugins: { legend: { labels: { filter: (item) => !item.text.endsWith(' limit') } } },
        scales: { x: { type: 'linear', reverse: true, title: { display: true, text: 'traffic channel level, dBm' } },
                  y: { beginAtZero: true, grace: '8%', title: { display: true, text: '%' } } },
      },
    }, [COLOR.ib, COLOR.ii, COLOR.fer]);
  }

  // ---- Alarms and test time ---------------------------------------------------
  // Both are of the whole report (korvane-report computed them over its
  // period); the filters above do not change them.
  function renderAlarms() {
    const box = $('alarms');
    if (!data.alarms.length) {
      box.replaceChildren(el('p', { class: 'empty', text: data.times ? 'No alarm in this period.' : 'Alarms are computed from the results database (--db).' }));
      return;
    }
    const head = el('tr', {}, ...['Level', 'Kind', 'What', 'Finding', 'How it was computed'].map((name) => el('th', { text: name })));
    const body = el('tbody', {}, ...data.alarms.map(([level, kind, subject, finding, how]) => el('tr', { class: 'alarm-' + level },
      el('td', {}, el('span', { class: 'badge ' + (level === 'red' ? 'FAIL' : 'ERROR'), text: level })),
      el('td', { text: kind }), el('td', { text: subject }), el('td', { text: finding }), el('td', { class: 'note', text: how }))));
    box.replaceChildren(el('table', { class: 'grid', id: 'alarm-table' }, el('thead', {}, head), body));
  }

  // Who approved which of a station's files when (korvane-run's change
  // control), from the results database; of the whole report, as the alarms.
  function renderApprovals() {
    const box = $('approvals');
    if (!data.approvals.length) {
      box.replaceChildren(el('p', { class: 'empty', text: data.times ? 'No approval in this period.' : 'Approvals are read from the results database (--db).' }));
      return;
    }
    const digest = (value) => (value ? value.slice(0, 12) : 'none');
    const head = el('tr', {}, ...['Approved', 'Station', 'Engineer', 'File', 'Path', 'SHA-256 before', 'SHA-256'].map((name) => el('th', { text: name })));
    const body = el('tbody', {}, ...data.approvals.map(([approved, station, engineer, file, path, before, after]) => el('tr', {},
      el('td', { text: approved.replace('T', ' ').replace('Z', '') }), el('td', { text: station }), el('td', { text: engineer }),
      el('td', { text: file }), el('td', { text: path || 'none' }),
      el('td', { class: 'mono', text: digest(before), title: before || '' }), el('td', { class: 'mono', text: digest(after), title: after || '' }))));
    box.replaceChildren(el('table', { class: 'grid', id: 'approval-table' }, el('thead', {}, head), body));
  }

  function renderTimes() {
    const box = $('times');
    if (!data.times) { box.replaceChildren(); return; }
    const seconds = (value) => (value === null ? '–' : value.toFixed(2) + ' s');
    const bench = Object.entries(data.times.bench);
    const head = el('tr', {}, ...['Step', 'Station', 'n', 'median', '95th percentile'].map((name, i) => el('th', { class: i > 1 ? 'num' : '', text: name })));
    const body = el('tbody');
    for (const [label, [n, median, p95], stations] of data.times.steps) {
      body.append(el('tr', { class: 'line-total' }, el('td', { text: label }), el('td', { text: 'line' }),
        ...[String(n), seconds(median), seconds(p95)].map((value) => el('td', { class: 'num', text: value }))));
      for (const [station, count, stationMedian, stationP95] of stations) {
        const slow = median !== null && stationMedian !== null && stationMedian > 1.2 * median && count >= 30;
        body.append(el('tr', { class: slow ? 'slow' : '' }, el('td', { text: '' }), el('td', { text: station }),
          ...[String(count), seconds(stationMedian), seconds(stationP95)].map((value) => el('td', { class: 'num', text: value }))));
      }
    }
    box.replaceChildren(
      el('p', { class: 'note', id: 'bench-estimate', text: bench.length
        ? 'Bench estimate of the plan\'s dry run: ' + bench.map(([plan, s]) => `${plan} ${seconds(s)}`).join(', ')
        : 'No dry run of these plans in the database: no bench estimate.' }),
      el('table', { class: 'grid', id: 'time-table' }, el('thead', {}, head), body));
  }

  // ---- Checks ---------------------------------------------------------------
  // A chart counts as drawn when a pixel of one of its data colours lies
  // inside its plot area.
  function showsData(chart, probes) {
    const area = chart.chartArea, ratio = chart.currentDevicePixelRatio;
    if (!area || area.right <= area.left || area.bottom <= area.top) return false;
    const pixels = chart.ctx.getImageData(area.left * ratio, area.top * ratio,
      (area.right - area.left) * ratio, (area.bottom - area.top) * ratio).data;
    const wanted = probes.map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)));
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] < 160) continue;
      for (const [r, g, b] of wanted) {
        if (Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) < 40) return true;
      }
    }
    return false;
  }

  // What is wrong with a chart's tick labels: 'clipped' when one reaches out
  // of the canvas or of the area its axis may draw in, 'overlap' when two of
  // one axis cover each other. Each label's box is taken in its own rotated
  // frame (the labels of an axis share one rotation), as Chart.js draws it.
  function labelTrouble(chart) {
    const trouble = new Set(), ctx = chart.ctx;
    for (const scale of Object.values(chart.scales)) {
      if (!scale.options.display || !scale.options.ticks.display) continue;
      const area = scale._computeLabelArea ? scale._computeLabelArea() : undefined;
      const boxes = [];
      for (const item of scale.getLabelItems(chart.chartArea)) {
        const lines = Array.isArray(item.label) ? item.label.map(String) : [String(item.label)];
        ctx.save();
        ctx.font = item.font.string;
        const width = Math.max(...lines.map((line) => ctx.measureText(line).width));
        ctx.restore();
        const lineHeight = item.font.lineHeight, height = lineHeight * lines.length;
        const { rotation, textAlign, textBaseline, translation: [x, y] } = item.options;
        const left = textAlign === 'right' ? -width : textAlign === 'center' ? -width / 2 : 0;
        const top = item.textOffset + (textBaseline === 'top' ? 0 : textBaseline === 'middle' ? -lineHeight / 2 : -lineHeight);
        boxes.push({ left, top, right: left + width, bottom: top + height, x, y, rotation });
        const [cos, sin] = [Math.cos(rotation), Math.sin(rotation)];
        for (const [u, v] of [[left, top], [left + width, top], [left, top + height], [left + width, top + height]]) {
          const px = x + u * cos - v * sin, py = y + u * sin + v * cos;
          const inCanvas = px >= -0.5 && px <= chart.width + 0.5 && py >= -0.5 && py <= chart.height + 0.5;
          const inArea = !area || (px >= area.left - 0.5 && px <= area.right + 0.5 && py >= area.top - 0.5 && py <= area.bottom + 0.5);
          if (!inCanvas || !inArea) trouble.add('clipped');
        }
      }
      // The anchors moved into the shared rotated frame, then boxes compared there.
      const placed = boxes.map((b) => {
        const [cos, sin] = [Math.cos(-b.rotation), Math.sin(-b.rotation)];
        const ax = b.x * cos - b.y * sin, ay = b.x * sin + b.y * cos;
        return { left: ax + b.left, right: ax + b.right, top: ay + b.top, bottom: ay + b.bottom };
      });
      for (let i = 0; i < placed.length; ++i) {
        for (let j = i + 1; j < placed.length; ++j) {
          const a = placed[i], b = placed[j];
          if (Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 &&
              Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1) trouble.add('overlap');
        }
      }
    }
    return [...trouble];
  }

  // The page's own sums of all groups against the generator's figures.
  function sumsDiffer(totals) {
    const expected = data.summary, differences = [];
    const close = (a, b) => (a === null || b === null ? a === b : Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b)));
    if (totals.verdicts.join() !== data.verdicts.map((v) => expected.verdicts[v]).join()) differences.push('verdict counts');
    if (JSON.stringify(totals.pareto) !== JSON.stringify(expected.pareto)) differences.push('failing steps');
    expected.capability.forEach((entry, index) => {
      const [mean, sigma] = meanSigma(totals.moments.get(index), data.quantities[index]);
      const value = capabilityOf(data.quantities[index], mean, sigma);
      if (!close(mean, entry.mean) || !close(value, entry.value)) differences.push('capability of ' + entry.label);
    });
    if (totals.firstPass.handsets !== expected.handsets || totals.firstPass.passed !== expected.passed_first) {
      differences.push('first-pass yield');
    }
    return differences;
  }

  function checkCharts(extra, began) {
    const status = $('status');
    if (window.korvaneErrors.length) return;
    const all = [...charts.overview, ...charts.run];
    const empty = all.filter(({ chart, probes }) => !showsData(chart, probes))
      .map(({ chart }) => chart.canvas.closest('figure').querySelector('figcaption').textContent);
    const caption = (chart) => chart.canvas.closest('figure').querySelector('figcaption').textContent;
    const labels = all.flatMap(({ chart }) => labelTrouble(chart).map((what) => `labels ${what}: ${caption(chart)}`));
    // A run's table wider than its card would be cut off at the page's edge (its Note column first).
    const cut = [...document.querySelectorAll('#run table.grid')].filter((table) =>
      table.getBoundingClientRect().right > table.parentElement.getBoundingClientRect().right + 1)
      .map(() => 'table cut off: the run\'s results');
    const problems = [...extra, ...empty.map((name) => 'empty chart: ' + name), ...labels, ...cut];
    status.dataset.status = problems.length ? 'failed' : 'ok';
    status.textContent = problems.length ? problems.join('; ')
      : `ok, ${all.length} charts drawn in ${Math.round(performance.now() - began)} ms`;
  }

  // ---- Start ------------------------------------------------------------------
  const runs = data.groups.reduce((sum, group) => sum + group[GROUP.verdicts].reduce((a, b) => a + b, 0), 0);
  const periodDays = data.groups.map((group) => group[GROUP.day]).sort();
  $('origin').textContent = `${runs} runs from ${data.source}` + (data.filters ? ` (${data.filters})` : '') +
    (runs ? `, ${periodDays[0]} to ${periodDays[periodDays.length - 1]}` : '') +
    `; made ${data.generated}` +
    (data.skipped ? `; ${data.skipped} record${data.skipped === 1 ? '' : 's'} skipped as unreadable or not of format 1 (named on korvane-report's standard error)` : '') +
    simulatedText() + stationRunsText();
  function stationRunsText() {
    const kinds = Object.entries(data.summary.station_runs).sort();
    return kinds.length ? `; the station's own runs listed, not counted: ${kinds.map(([kind, count]) => `${count} ${kind}`).join(', ')}` : '';
  }
  function simulatedText() {
    const runsOf = (count, what) => `${count} ${what}${count === 1 ? '' : 's'}`;
    if (data.include_simulated && data.simulated_in) {
      return `; dry runs and simulated-tester runs included (${runsOf(data.simulated_in.dry, 'dry run')}, ${runsOf(data.simulated_in.simulated, 'simulated-tester run')})`;
    }
    if (data.include_simulated) {
      const dry = data.runs.filter((run) => run[RUN.dry]).length;
      const simulated = data.runs.filter((run) => !run[RUN.dry] && text(run[RUN.resource]).toUpperCase().startsWith('SIM')).length;
      return `; dry runs and simulated-tester runs included (${runsOf(dry, 'dry run')}, ${runsOf(simulated, 'simulated-tester run')})`;
    }
    const { dry, simulated } = data.left_out;
    if (!dry && !simulated) return '';
    return `; left out: ${[dry ? runsOf(dry, 'dry run') : '', simulated ? runsOf(simulated, 'simulated-tester run') : '']
      .filter(Boolean).join(' and ')} (korvane-report --include-simulated counts them)`;
  }
  renderAlarms();
  renderApprovals();
  renderTimes();
  if (data.listed) {
    $('r-note').textContent = `The list holds the latest ${data.listed.latest} runs and the period's runs that ` +
      `did not pass (${data.listed.not_passed}` +
      (data.listed.not_passed > data.listed.not_passed_limit ? `, the latest ${data.listed.not_passed_limit} of them listed` : '') +
      '); the figures above count every run.';
  }
  fillSelect($('f-station'), distinct(GROUP.station));
  fillSelect($('f-band'), distinct(GROUP.band));
  fillSelect($('f-plan'), distinct(GROUP.plan));
  const days = data.groups.map((group) => group[GROUP.day]).sort();
  for (const id of ['f-from', 'f-to']) { $(id).min = days[0] || ''; $(id).max = days[days.length - 1] || ''; }

  function refresh() {
    const began = performance.now();
    renderOverview();
    listPage = 0;
    if (chosen && !listedRuns().includes(chosen)) chosen = null;
    renderList();
    renderRun();
    checkCharts([], began);
  }
  for (const [id, key] of [['f-station', 'station'], ['f-band', 'band'], ['f-plan', 'plan'], ['f-from', 'from'], ['f-to', 'to']]) {
    $(id).addEventListener('change', () => { filters[key] = $(id).value; refresh(); });
  }
  $('f-reset').addEventListener('click', () => {
    for (const key of Object.keys(filters)) filters[key] = '';
    for (const id of ['f-station', 'f-band', 'f-plan', 'f-from', 'f-to']) $(id).value = '';
    refresh();
  });
  for (const id of ['r-verdict', 'r-search']) $(id).addEventListener('input', () => { listPage = 0; renderList(); });

  // The run named in the address (#run=ID), else the newest one; a search
  // of the list may come with it (#search=IMEI).
  const address = new URLSearchParams(location.hash.slice(1));
  const wanted = address.get('run');
  if (address.get('search')) $('r-search').value = address.get('search');
  chosen = data.runs.find((run) => run[RUN.id] === wanted) || data.runs[data.runs.length - 1] || null;
  const totals = renderOverview();
  renderList();
  renderRun();
  checkCharts(sumsDiffer(totals).map((what) => 'page sums differ from the report\'s: ' + what), 0);
})();
