'use strict';
// The station's page: the live values from the /live event stream, the history from /api/history,
// drawn with Chart.js as the history window draws it (level steps at each bin's mean, the
// 95 % band, gaps where nothing was counted, a dashed green line where each run began).

const texts = JSON.parse(document.getElementById('texts').textContent);
const byId = (id) => document.getElementById(id);
const text = (key) => texts[key] ?? key;

for (const element of document.querySelectorAll('[data-text]'))
  element.textContent = text(element.dataset.text);
document.title = text('title');

const windows = [['1min', 'window1m'], ['5min', 'window5m'], ['15min', 'window15m'], ['60min', 'window60m'],
                 ['sinceStart', 'windowSinceStart']];
const spans = ['600', '3600', '86400', '604800', 'all'];
const dash = '—';

// A mean and its interval with the decimals that give the mean three significant digits
// (at most four; CPM always with one).
function withInterval(value, low, high, dose) {
  if (value === null || value === undefined)
    return [dash, ''];
  const decimals = dose ? Math.min(4, Math.max(0, 2 - Math.floor(Math.log10(Math.abs(value) || 1)))) : 1;
  return [value.toFixed(decimals), `${low.toFixed(decimals)}–${high.toFixed(decimals)}`];
}
function setBadge(element, kind, words) {
  element.className = `badge ${kind}`;
  element.textContent = words;
}

// The live values.
function showStatus(status) {
  const state = status.state;
  const connection = byId('connection');
  if (!state) {
    setBadge(connection, 'idle', text('waiting'));
    return;
  }
  if (status.live)
    setBadge(connection, 'ok', text('live'));
  else
    setBadge(connection, 'warn', text('stale'));
  for (const key of ['elapsed', 'total', 'cpm', 'dose'])
    byId(key).textContent = status.fields[key];

  const alarm = state.station.alarm;
  if (alarm.alert)
    setBadge(byId('alarm'), 'alert', text('alert'));
  else if (alarm.warn)
    setBadge(byId('alarm'), 'warn', text('warn'));
  else if (!alarm.available)
    setBadge(byId('alarm'), 'idle', text('alarmsOff'));
  else
    setBadge(byId('alarm'), 'ok', text('noAlarm'));
  const health = state.station.health;
  const problems = Object.keys(health).filter((key) => health[key]);
  if (problems.length)
    setBadge(byId('health'), 'warn', problems.map(text).join(', '));
  else
    setBadge(byId('health'), 'ok', text('healthy'));

  const rows = windows.map(([key, label]) => {
    const average = state.averages[key];
    const row = document.createElement('tr');
    for (const cell of [[text(label), ''], withInterval(average.cpm, average.cpmLower95, average.cpmUpper95, false),
                        withInterval(average.dose, average.doseLower95, average.doseUpper95, true),
                        [String(average.counts), `${average.seconds} s`]]) {
      const td = document.createElement('td');
      const main = document.createElement('span');
      const detail = document.createElement('span');
      main.textContent = cell[0];
      detail.textContent = cell[1];
      detail.className = 'detail';
      td.append(main, detail);
      row.append(td);
    }
    return row;
  });
  byId('averages').tBodies[0].replaceChildren(...rows);

  byId('stationId').textContent = status.station;
  const input = status.input;
  byId('input').textContent = `${text(input.source)}: ${input.label || text('defaultInput')}`;
  const tube = status.tube;
  byId('tube').textContent = tube.preset ? tube.preset
    : tube.sensitivity === null ? text('noSensitivity') : text('customTube').replace('%1', tube.sensitivity);

  if (history.to !== null && Date.now() >= history.to)
    loadHistory();
}

let retryMilliseconds = 1000;
function follow() {
  const source = new EventSource('/live');
  source.onopen = () => { retryMilliseconds = 1000; };
  source.onmessage = (event) => showStatus(JSON.parse(event.data));
  // Opened again here rather than by the browser, so that the wait grows while the meter is away.
  source.onerror = () => {
    source.close();
    setBadge(byId('connection'), 'alert', text('lost'));
    setTimeout(follow, retryMilliseconds);
    retryMilliseconds = Math.min(retryMilliseconds * 2, 30000);
  };
}

// The history.
const history = { span: '3600', to: null, runStarts: [], charts: {} };

function timeLabel(milliseconds) {
  const span = history.chartTo - history.chartFrom;
  const options = span <= 86400000 ? { hour: '2-digit', minute: '2-digit', hour12: false }
    : span <= 8 * 86400000 ? { month: '2-digit', day: '2-digit', hour: '2-digit', hour12: false }
      : { year: 'numeric', month: '2-digit', day: '2-digit' };
  return new Intl.DateTimeFormat(document.documentElement.lang, options).format(new Date(milliseconds));
}

// Ticks on whole units of the local clock, as the history window puts them: the finest of
// these steps that leaves at most about six labels.
const tickSteps = [1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 10080].map((minutes) => minutes * 60000);
function localTicks(from, to) {
  const step = tickSteps.find((candidate) => (to - from) / candidate <= 6);
  if (!step)
    return null;
  const ticks = [];
  const start = new Date(from);
  if (step >= 1440 * 60000) {
    start.setHours(0, 0, 0, 0);
    while (step > 1440 * 60000 && start.getDay() !== 1)
      start.setDate(start.getDate() + 1);
  } else {
    const minutes = Math.ceil((start.getHours() * 60 + start.getMinutes()) / (step / 60000)) * (step / 60000);
    start.setHours(0, minutes, 0, 0);
  }
  for (let time = start.getTime(); time < to; ) {
    if (time >= from)
      ticks.push({ value: time });
    const next = new Date(time);
    if (step >= 1440 * 60000)
      next.setDate(next.getDate() + step / (1440 * 60000));
    else
      next.setTime(time + step);
    time = next.getTime();
  }
  return ticks;
}

// Draws a dashed green line where each run began, as the history window does.
const runMarks = {
  id: 'runMarks',
  afterDatasetsDraw(chart) {
    const { ctx, chartArea, scales } = chart;
    ctx.save();
    ctx.strokeStyle = '#1b9e3b';
    ctx.lineWidth = 1.5;
    ctx.setLineDash([6, 4]);
    for (const start of history.runStarts) {
      const x = scales.x.getPixelForValue(start);
      if (x < chartArea.left || x > chartArea.right)
        continue;
      ctx.beginPath();
      ctx.moveTo(x, chartArea.top);
      ctx.lineTo(x, chartArea.bottom);
      ctx.stroke();
    }
    ctx.restore();
  },
};

// Each bin is a level step from its start to its end; a bin left out (nothing counted) breaks
// the line and the band.
function steps(bins, value) {
  const points = [];
  let previousEnd = null;
  for (const bin of bins) {
    const y = value(bin);
    const start = Date.parse(bin.start);
    const end = start + bin.seconds * 1000;
    if (y === null) {
      previousEnd = null;
      continue;
    }
    if (previousEnd !== null && previousEnd !== start)
      points.push({ x: previousEnd, y: null });
    points.push({ x: start, y }, { x: end, y });
    previousEnd = end;
  }
  return points;
}

function drawChart(id, bins, label, colour, key) {
  const datasets = [
    { label: `${text('band')} −`, data: steps(bins, (b) => b[`${key}Lower95`]), borderWidth: 0, pointRadius: 0 },
    { label: text('band'), data: steps(bins, (b) => b[`${key}Upper95`]), borderWidth: 0, pointRadius: 0,
      fill: '-1', backgroundColor: `${colour}40` },
    { label, data: steps(bins, (b) => b[key]), borderColor: colour, borderWidth: 2, pointRadius: 0 },
  ];
  const old = history.charts[id];
  if (old) {
    old.data.datasets.forEach((dataset, i) => { dataset.data = datasets[i].data; });
    old.options.scales.x.min = history.chartFrom;
    old.options.scales.x.max = history.chartTo;
    old.update('none');
    return;
  }
  history.charts[id] = new Chart(byId(id), {
    type: 'line',
    data: { datasets },
    plugins: [runMarks],
    options: {
      animation: false,
      maintainAspectRatio: false,
      parsing: false,
      spanGaps: false,
      interaction: { mode: 'nearest', axis: 'x', intersect: false },
      plugins: {
        legend: { labels: { filter: (item) => item.datasetIndex !== 0, boxWidth: 12 } },
        tooltip: { callbacks: { title: (items) => items.length ? timeLabel(items[0].parsed.x) : '' } },
      },
      scales: {
        x: { type: 'linear', min: history.chartFrom, max: history.chartTo,
             afterBuildTicks: (scale) => { scale.ticks = localTicks(scale.min, scale.max) ?? scale.ticks; },
             ticks: { callback: (value) => timeLabel(value), maxRotation: 0, autoSkip: true } },
        y: { beginAtZero: true, title: { display: true, text: label } },
      },
    },
  });
}

let historyTimer = null;
async function loadHistory() {
  clearTimeout(historyTimer);
  // The record gains its newest seconds in batches of up to 10 s: ask again as often, so that
  // the open bin grows and a closed one moves on.
  historyTimer = setTimeout(loadHistory, 10000);
  const span = history.span;
  history.to = null;
  let answer;
  try {
    const reply = await fetch(`api/history?span=${span}`, { cache: 'no-store' });
    answer = await reply.json();
    if (!reply.ok)
      throw new Error(answer.error);
  } catch (error) {
    byId('historyNote').textContent = String(error.message || error);
    return;
  }
  if (span !== history.span)
    return;
  history.chartFrom = Date.parse(answer.from);
  history.chartTo = Date.parse(answer.to);
  history.to = history.chartTo;
  history.runStarts = answer.runStarts.map(Date.parse);
  drawChart('cpmChart', answer.bins, 'CPM', '#0046aa', 'cpm');
  drawChart('doseChart', answer.bins, 'µSv/h', '#8a2be2', 'dose');
  byId('historyNote').textContent = answer.bins.length ? '' : (answer.record || text('noHistory'));
  document.body.dataset.historyBins = String(answer.bins.length);
}

function showSpans() {
  const buttons = spans.map((span) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = text(`span${span}`);
    button.dataset.span = span;
    button.setAttribute('aria-pressed', String(span === history.span));
    button.onclick = () => {
      history.span = span;
      for (const other of byId('spans').children)
        other.setAttribute('aria-pressed', String(other.dataset.span === span));
      loadHistory();
    };
    return button;
  });
  byId('spans').replaceChildren(...buttons);
}

// The public maps, if the station sends to any.
async function loadUploads() {
  setTimeout(loadUploads, 30000);
  try {
    const reply = await fetch('api/uploads', { cache: 'no-store' });
    const uploads = (await reply.json()).uploads;
    byId('uploadsSection').hidden = uploads.length === 0;
    byId('uploads').tBodies[0].replaceChildren(...uploads.map((upload) => {
      const row = document.createElement('tr');
      const sent = upload.lastSent ? new Date(upload.lastSent).toLocaleString(document.documentElement.lang) : text('never');
      for (const cell of [upload.network, sent, String(upload.queued), upload.lastReply || dash]) {
        const td = document.createElement('td');
        td.textContent = cell;
        row.append(td);
      }
      return row;
    }));
  } catch (error) {
    // The next try says it again; the rest of the page goes on.
  }
}

showSpans();
follow();
loadHistory();
loadUploads();
