// The page: choose or drop a bundle, see its records as `zelbundle list` shows them (searched,
// sorted, filtered), play each sound and see its waveform, save one or all of them. All decoding
// of the bundle happens in worker.js.
'use strict';

const page = {
  input: document.getElementById('bundle-input'),
  drop: document.getElementById('drop'),
  save_all: document.getElementById('save-all'),
  progress: document.getElementById('progress'),
  status: document.getElementById('status'),
  problem: document.getElementById('problem'),
  caption: document.getElementById('records-caption'),
  body: document.querySelector('#table tbody'),
  audio: document.getElementById('audio'),
  now_playing: document.getElementById('now-playing'),
  search: document.getElementById('search'),
  problems_only: document.getElementById('problems-only'),
  shown: document.getElementById('shown'),
  head_cells: [...document.querySelectorAll('#table thead th[data-key]')],
  download_bundle: document.getElementById('download-bundle'),
  match_choice: document.getElementById('match-choice'),
  match: document.getElementById('match'),
  sound_input: document.getElementById('sound-input'),
};

const state = {
  worker: null,
  worker_used: false,
  bundle: null,       // {file, info, rows, loaded}
  next_id: 1,
  waiting: new Map(), // request id -> {resolve, reject}
  playing: -1,        // index of the row whose sound is in the player
  audio_url: null,
  saving: false,
  replacements: new Map(), // index -> {file, form, notes, wave}: the records' new sounds
  replaces: false,    // the extractor replaces records too
};

// Figures for the tests: milliseconds from choosing a bundle to its full table, and of the last
// "save all".
window.zel_timings = {};
// The records' rows as the worker gave them, for the tests to compare with `zelbundle list --json`.
window.zel_rows = () => (state.bundle && state.bundle.rows ? state.bundle.rows.slice() : null);

// zelbundle's messages start with its name; the page shows them without it.
function without_program_name(line) {
  return line.startsWith('zelbundle: ') ? line.slice('zelbundle: '.length) : line;
}

function say(text) { page.status.textContent = text; }

function show_problem(lines) {
  page.problem.replaceChildren(...lines.map((line) => {
    const p = document.createElement('p');
    p.textContent = line;
    return p;
  }));
}

function start_worker() {
  const worker = new Worker('worker.js');
  worker.onmessage = ({ data }) => on_worker_message(worker, data);
  worker.onerror = (event) => {
    event.preventDefault();
    on_worker_message(worker, { type: 'broken', message: event.message || 'the worker failed' });
  };
  state.worker = worker;
  state.worker_used = false;
}

function on_worker_message(worker, data) {
  if (worker !== state.worker) return;
  const bundle = state.bundle;
  if (data.type === 'ready') {
    state.replaces = data.replaces;
    document.documentElement.dataset.replaces = data.replaces ? 'yes' : 'no';
    page.download_bundle.hidden = !data.replaces;
    document.documentElement.dataset.ready = 'true';
  }
  else if (data.type === 'opened') on_opened(bundle, data.info, data.said);
  else if (data.type === 'row') on_row(bundle, data.row);
  else if (data.type === 'answer') {
    const waiting = state.waiting.get(data.id);
    state.waiting.delete(data.id);
    if (waiting) waiting.resolve({ result: data.result, bytes: data.bytes });
  } else if (data.type === 'broken') {
    show_problem([`The extractor stopped: ${data.message}. Choose the bundle again to retry.`]);
    for (const waiting of state.waiting.values()) waiting.reject(new Error(data.message));
    state.waiting.clear();
    start_worker();
    if (bundle) bundle.broken = true;
    update_actions();
  }
}

// A request to the worker: its answer, {result, bytes}.
function ask(message, transfer = []) {
  const id = state.next_id++;
  return new Promise((resolve, reject) => {
    state.waiting.set(id, { resolve, reject });
    state.worker.postMessage({ ...message, id }, transfer);
  });
}

// The WAV file of record `index`, from the worker: {result, bytes}.
function extract(index, named) { return ask({ type: 'extract', index, named }); }

function naming_named() {
  return document.querySelector('input[name="naming"]:checked').value === 'named';
}

function file_name(bundle, index, named) {
  return named ? bundle.info.named_files[index] : bundle.info.numbered_files[index];
}

// ---- the table ------------------------------------------------------------------------------

function cell(row, class_name, text, label) {
  const td = document.createElement('td');
  if (class_name) td.className = class_name;
  if (label) td.dataset.label = label;
  td.textContent = text;
  row.append(td);
  return td;
}

function icon_button(class_name, glyph, label) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = class_name;
  button.textContent = glyph;
  button.setAttribute('aria-label', label);
  button.title = label;
  button.disabled = true;
  return button;
}

// One row per record, all at once, so that the table keeps its height while they load.
function build_table(bundle) {
  bundle.trs = bundle.info.labels.map((label, index) => {
    const tr = document.createElement('tr');
    tr.dataset.index = String(index);
    cell(tr, 'num index', String(index));
    const actions = cell(tr, 'actions', '');
    const name = `${index} ${label}`;
    const undo = icon_button('undo', '\u21B6\uFE0E', `Undo the replacement of ${name}`);
    undo.hidden = true;
    actions.append(icon_button('play', '\u25B6\uFE0E', `Play ${name}`),
                   icon_button('wave', '\u223F', `Waveform of ${name}`),
                   icon_button('save', '\u2B07\uFE0E', `Save ${name}`),
                   icon_button('replace', '\u2B06\uFE0E', `Replace the sound of ${name}`), undo);
    actions.querySelector('.play').setAttribute('aria-pressed', 'false');
    actions.querySelector('.wave').setAttribute('aria-expanded', 'false');
    cell(tr, 'name', label);
    cell(tr, 'description', '');
    cell(tr, 'num length', '\u2026', 'length');
    cell(tr, 'num rate', '\u2026', 'rate');
    cell(tr, 'num channels', '\u2026', 'ch');
    cell(tr, 'status', 'reading\u2026').classList.add('pending');
    return tr;
  });
  bundle.rows = new Array(bundle.trs.length).fill(null);
  bundle.waves = new Map();  // index -> the row under it that shows its waveform
  show_view(bundle);
}

// A field of a row: the value, or "-" when it is not known, as zelbundle list prints it.
function field(value) { return value === null || value === undefined ? '-' : String(value); }

// Seconds as m:ss.mmm, to the millisecond as zelbundle list gives them.
function length_text(seconds) {
  if (seconds === null || seconds === undefined) return '-';
  const ms = Math.round(seconds * 1000);
  const minutes = Math.floor(ms / 60000);
  const rest = ms - minutes * 60000;
  return `${minutes}:${String(Math.floor(rest / 1000)).padStart(2, '0')}.${String(rest % 1000).padStart(3, '0')}`;
}

// The sound's own description: its first TEXT chunk that is printable text ("…" after it when
// the chunk is longer than what was kept of it), or "".
function description_of(row) {
  for (const chunk of row.chunks || []) {
    if (chunk.tag !== 'TEXT' || typeof chunk.text !== 'string' || chunk.text.length === 0) continue;
    if (!/^[\x20-\x7E]+$/.test(chunk.text)) continue;
    return chunk.length > chunk.text.length ? `${chunk.text}\u2026` : chunk.text;
  }
  return '';
}

function on_row(bundle, row) {
  if (!bundle || !row) return;
  bundle.rows[row.index] = row;
  bundle.loaded += 1;
  const tr = bundle.trs[row.index];
  const description = description_of(row);
  const described = tr.querySelector('.description');
  described.textContent = description;
  described.title = description;
  tr.querySelector('.length').textContent = length_text(row.duration);
  tr.querySelector('.rate').textContent = field(row.sample_rate);
  tr.querySelector('.channels').textContent = field(row.channels);
  const status = tr.querySelector('.status');
  status.className = `status ${row.status}`;
  const word = document.createElement('span');
  word.className = 'word';
  word.textContent = row.status;
  if (row.message_bytes === 0) {
    status.replaceChildren(word);
  } else {
    // The messages on one line; the button shows them all.
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'messages';
    button.setAttribute('aria-expanded', 'false');
    button.title = row.status_text;
    button.append(word, row.status_text.slice(row.status.length));
    status.replaceChildren(button);
  }
  tr.dataset.status = row.status;
  tr.dataset.loaded = 'true';
  const playable = row.status !== 'failed';
  tr.querySelector('.play').disabled = !playable;
  tr.querySelector('.wave').disabled = !playable;
  tr.querySelector('.save').disabled = !playable;
  tr.querySelector('.replace').disabled = false;
  tr.querySelector('.undo').disabled = false;
  if (!view_is_plain()) schedule_view(bundle);
  if (bundle.loaded === bundle.rows.length) on_table_done(bundle);
}

// ---- search, sort and filter ------------------------------------------------------------------

const view = { key: 'index', descending: false, search: '', problems_only: false, scheduled: false };
const status_order = { ok: 0, warning: 1, failed: 2 };

function view_is_plain() {
  return view.key === 'index' && !view.descending && view.search === '' && !view.problems_only;
}

// What a row is sorted by; rows not read yet have null and go last.
function sort_value(bundle, index) {
  const row = bundle.rows[index];
  if (view.key === 'index') return index;
  if (view.key === 'name') return bundle.info.labels[index].toLowerCase();
  if (!row) return null;
  if (view.key === 'description') return description_of(row).toLowerCase();
  if (view.key === 'length') return row.duration;
  if (view.key === 'rate') return row.sample_rate;
  if (view.key === 'channels') return row.channels;
  return status_order[row.status];
}

function compare_rows(bundle, a, b) {
  const x = sort_value(bundle, a);
  const y = sort_value(bundle, b);
  if (x === y) return a - b;
  if (x === null || x === undefined) return 1;
  if (y === null || y === undefined) return -1;
  const order = x < y ? -1 : 1;
  return view.descending ? -order : order;
}

function shown_indices(bundle) {
  const search = view.search.toLowerCase();
  const indices = [];
  for (let index = 0; index < bundle.trs.length; ++index) {
    if (search && !bundle.info.labels[index].toLowerCase().includes(search)) continue;
    const row = bundle.rows[index];
    if (view.problems_only && !(row && row.status !== 'ok')) continue;
    indices.push(index);
  }
  return indices.sort((a, b) => compare_rows(bundle, a, b));
}

// The rows in the order and with the filter the user chose, each waveform under its row.
function show_view(bundle) {
  view.scheduled = false;
  if (!bundle || !bundle.trs) return;
  const indices = shown_indices(bundle);
  const rows = [];
  for (const index of indices) {
    rows.push(bundle.trs[index]);
    if (bundle.waves.has(index)) rows.push(bundle.waves.get(index));
  }
  // Only the rows out of place move, so that a button keeps its focus.
  let at = page.body.firstChild;
  for (const tr of rows) {
    if (tr === at) at = at.nextSibling;
    else page.body.insertBefore(tr, at);
  }
  while (at) {
    const next = at.nextSibling;
    at.remove();
    at = next;
  }
  for (const th of page.head_cells) {
    if (th.dataset.key === view.key) th.setAttribute('aria-sort', view.descending ? 'descending' : 'ascending');
    else th.removeAttribute('aria-sort');
  }
  const total = bundle.trs.length;
  page.shown.textContent = indices.length === total ? '' : `${indices.length} of ${total} records shown`;
  document.documentElement.dataset.shown = String(indices.length);
}

function schedule_view(bundle) {
  if (view.scheduled) return;
  view.scheduled = true;
  requestAnimationFrame(() => show_view(bundle));
}

page.search.addEventListener('input', () => {
  view.search = page.search.value.trim();
  show_view(state.bundle);
});
page.problems_only.addEventListener('change', () => {
  view.problems_only = page.problems_only.checked;
  show_view(state.bundle);
});
for (const th of page.head_cells) {
  th.querySelector('button').addEventListener('click', () => {
    if (view.key === th.dataset.key) view.descending = !view.descending;
    else Object.assign(view, { key: th.dataset.key, descending: false });
    show_view(state.bundle);
  });
}

function on_table_done(bundle) {
  window.zel_timings.table_ms = performance.now() - bundle.chosen_at;
  const counts = { ok: 0, warning: 0, failed: 0 };
  for (const row of bundle.rows) counts[row.status] += 1;
  const parts = [`${counts.ok} ok`];
  if (counts.warning) parts.push(`${counts.warning} with warnings`);
  if (counts.failed) parts.push(`${counts.failed} failed`);
  say(`${bundle.rows.length} records: ${parts.join(', ')}.`);
  document.documentElement.dataset.table = 'done';
  update_actions();
}

function update_actions() {
  const bundle = state.bundle;
  const ready = bundle && !bundle.broken && bundle.rows && bundle.loaded === bundle.rows.length &&
                bundle.rows.some((row) => row.status !== 'failed');
  page.save_all.disabled = !ready || state.saving;
  page.download_bundle.disabled = !bundle || bundle.broken || state.saving || state.replacements.size === 0;
}

// ---- opening a bundle -------------------------------------------------------------------------

function open_bundle(file) {
  stop_playing();
  if (state.worker_used) {
    state.worker.terminate();
    for (const waiting of state.waiting.values()) {
      waiting.reject(new Error('another bundle was opened'));
    }
    state.waiting.clear();
    start_worker();
  }
  state.worker_used = true;
  state.saving = false;
  state.replacements.clear();
  page.progress.hidden = true;
  delete document.documentElement.dataset.table;
  state.bundle = { file, info: null, rows: null, loaded: 0, chosen_at: performance.now() };
  show_problem([]);
  page.body.replaceChildren();
  page.caption.textContent = `Records of ${file.name}`;
  say(`Reading ${file.name}\u2026`);
  update_actions();
  state.worker.postMessage({ type: 'open', file });
}

function on_opened(bundle, info, said) {
  bundle.info = info;
  // As zelbundle replace --match: each new sound converted to its entry's own rate and channels
  // (libsoxr, built into the page).
  page.match_choice.hidden = !(state.replaces && info.matches);
  show_problem(said.map(without_program_name));
  if (!info.opened) {
    page.caption.textContent = 'No bundle open';
    say(`${info.bundle} could not be opened.`);
    document.documentElement.dataset.table = 'failed';
    return;
  }
  page.caption.textContent = `Records of ${bundle.file.name}`;
  build_table(bundle);
  if (info.records === 0) on_table_done(bundle);
  else say(`Reading ${info.records} records of ${bundle.file.name}\u2026`);
}

page.input.addEventListener('change', () => {
  const file = page.input.files[0];
  if (file) open_bundle(file);
});

// A file dropped anywhere on the page.
// A file dropped on a record's row replaces its sound; anywhere else it opens as a bundle.
function row_at(event) {
  const tr = event.target instanceof Element ? event.target.closest('#table tbody tr') : null;
  if (!tr || !state.replaces || !state.bundle || !state.bundle.trs) return null;
  const index = Number(tr.dataset.index ?? tr.dataset.waveOf);
  return state.bundle.trs[index] ? index : null;
}

function mark_drop_row(index) {
  for (const tr of page.body.querySelectorAll('tr.drop-target')) tr.classList.remove('drop-target');
  if (index !== null) state.bundle.trs[index].classList.add('drop-target');
}

document.addEventListener('dragover', (event) => {
  if (!event.dataTransfer || !event.dataTransfer.types.includes('Files')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  const index = row_at(event);
  mark_drop_row(index);
  page.drop.classList.toggle('dragging', index === null);
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) {
    page.drop.classList.remove('dragging');
    if (state.bundle && state.bundle.trs) mark_drop_row(null);
  }
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  page.drop.classList.remove('dragging');
  const index = row_at(event);
  if (index !== null) mark_drop_row(null);
  const file = event.dataTransfer && event.dataTransfer.files[0];
  if (!file) return;
  if (index !== null) replace_row(index, file);
  else open_bundle(file);
});

// ---- waveforms --------------------------------------------------------------------------------

const wave_bins = 1024;

// The sound of a WAV file as the lowest and highest sample of each of wave_bins stretches, over
// all channels: {low, high} in [-1, 1]. Decoded at the sound's own rate, so nothing is resampled.
async function wave_of(bytes, sample_rate) {
  const context = new OfflineAudioContext(1, 1, sample_rate || 22050);
  const audio = await context.decodeAudioData(bytes.slice(0));
  const channels = [];
  for (let channel = 0; channel < audio.numberOfChannels; ++channel) channels.push(audio.getChannelData(channel));
  return wave_of_channels(channels, audio.length);
}

// The same of samples at hand, one array per channel.
function wave_of_channels(channels, frames) {
  const low = new Float32Array(wave_bins);
  const high = new Float32Array(wave_bins);
  for (const samples of channels) {
    for (let bin = 0; bin < wave_bins; ++bin) {
      const first = Math.floor((bin * frames) / wave_bins);
      const last = Math.max(first + 1, Math.floor(((bin + 1) * frames) / wave_bins));
      let lo = low[bin];
      let hi = high[bin];
      for (let i = first; i < last && i < frames; ++i) {
        const sample = samples[i];
        if (sample < lo) lo = sample;
        if (sample > hi) hi = sample;
      }
      low[bin] = lo;
      high[bin] = hi;
    }
  }
  return { low, high };
}

// The waveform on its canvas, with the play position (a fraction of the length) when it plays.
// Silence draws nothing.
function draw_wave(canvas, wave, position) {
  const width = Math.max(1, Math.round(canvas.clientWidth * devicePixelRatio));
  const height = Math.max(1, Math.round(canvas.clientHeight * devicePixelRatio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const context = canvas.getContext('2d');
  context.clearRect(0, 0, width, height);
  if (!wave) return;
  const style = getComputedStyle(canvas);
  context.fillStyle = style.color;
  const middle = height / 2;
  for (let x = 0; x < width; ++x) {
    const first = Math.floor((x * wave_bins) / width);
    const last = Math.max(first + 1, Math.floor(((x + 1) * wave_bins) / width));
    let lo = 0;
    let hi = 0;
    for (let bin = first; bin < last; ++bin) {
      if (wave.low[bin] < lo) lo = wave.low[bin];
      if (wave.high[bin] > hi) hi = wave.high[bin];
    }
    if (hi - lo < 1 / 2048) continue;
    const top = Math.floor(middle - hi * middle);
    const bottom = Math.ceil(middle - lo * middle);
    context.fillRect(x, top, 1, Math.max(1, bottom - top));
  }
  if (position !== null && position !== undefined) {
    context.fillStyle = style.getPropertyValue('--position').trim() || 'red';
    context.fillRect(Math.min(width - 2, Math.floor(position * width)), 0, 2, height);
  }
}

// The row under record `index` that shows its waveform, made when first asked for.
function wave_row(bundle, index) {
  if (bundle.waves.has(index)) return bundle.waves.get(index);
  const tr = document.createElement('tr');
  tr.className = 'wave-row';
  tr.dataset.waveOf = String(index);
  const td = document.createElement('td');
  td.colSpan = 8;
  const waves = document.createElement('div');
  waves.className = 'waves';
  const figure = (class_name, caption, label) => {
    const box = document.createElement('figure');
    box.className = class_name;
    const canvas = document.createElement('canvas');
    canvas.className = 'wave';
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', label);
    const text = document.createElement('figcaption');
    text.textContent = caption;
    box.append(text, canvas);
    return box;
  };
  waves.append(figure('original', 'original', `Waveform of ${index} ${bundle.info.labels[index]}`),
               figure('replacement', 'replacement', `Waveform of the replacement of ${index}`));
  const notes = document.createElement('ul');
  notes.className = 'notes';
  notes.hidden = true;
  td.append(notes, waves);
  tr.append(td);
  tr.wave = null;
  bundle.waves.set(index, tr);
  return tr;
}

function wave_button(bundle, index, open) {
  bundle.trs[index].querySelector('.wave').setAttribute('aria-expanded', open ? 'true' : 'false');
}

// Shows the waveform of record `index` under its row; `bytes`, its WAV file, when it is at hand.
async function show_wave(index, bytes) {
  const bundle = state.bundle;
  const tr = wave_row(bundle, index);
  tr.classList.add('show-waves');
  wave_button(bundle, index, true);
  show_view(bundle);
  if (tr.wave) {
    draw_waves(index);
    return;
  }
  try {
    if (!bytes && bundle.rows[index] && bundle.rows[index].status === 'failed') {
      draw_waves(index);
      tr.dataset.drawn = 'true';
      return;
    }
    if (!bytes) {
      const { result, bytes: wav } = await extract(index, false);
      if (!result.written) throw new Error(result.messages || 'not extracted');
      bytes = wav;
    }
    tr.wave = await wave_of(bytes, bundle.rows[index] && bundle.rows[index].sample_rate);
    if (state.bundle !== bundle) return;
    draw_waves(index);
    tr.dataset.drawn = 'true';
  } catch (error) {
    if (state.bundle === bundle) say(`No waveform for ${index}: ${error.message}`);
  }
}

// Both waveforms of record `index` (the replacement's when it has one), the play position on the
// one playing.
function draw_waves(index) {
  const bundle = state.bundle;
  const tr = bundle && bundle.waves && bundle.waves.get(index);
  if (!tr) return;
  const replaced = state.replacements.get(index);
  const position = state.playing === index ? play_position() : null;
  tr.classList.toggle('has-replacement', Boolean(replaced));
  draw_wave(tr.querySelector('.original canvas'), tr.wave, replaced ? null : position);
  draw_wave(tr.querySelector('.replacement canvas'), replaced ? replaced.wave : null, replaced ? position : null);
}

function hide_wave(index) {
  const bundle = state.bundle;
  if (!bundle.waves.has(index)) return;
  const tr = bundle.waves.get(index);
  tr.classList.remove('show-waves');
  wave_button(bundle, index, false);
  if (!tr.querySelector('.notes').hidden) return;
  tr.remove();
  bundle.waves.delete(index);
}

function play_position() {
  const { duration, currentTime } = page.audio;
  return duration > 0 && Number.isFinite(duration) ? currentTime / duration : 0;
}

// The play position on the playing row's waveform, every frame while it plays.
function follow_playing() {
  const bundle = state.bundle;
  if (state.playing < 0 || !bundle) return;
  draw_waves(state.playing);
  requestAnimationFrame(follow_playing);
}

// ---- playing ----------------------------------------------------------------------------------

function mark_playing(index, on) {
  const tr = state.bundle && state.bundle.trs && state.bundle.trs[index];
  if (!tr) return;
  tr.classList.toggle('playing', on);
  const button = tr.querySelector('.play');
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
  button.textContent = on ? '\u25A0\uFE0E' : '\u25B6\uFE0E';
  const label = button.getAttribute('aria-label').replace(/^(Play|Stop) /, on ? 'Stop ' : 'Play ');
  button.setAttribute('aria-label', label);
  button.title = label;
}

// The playing row's waveform without the play position.
function redraw_stopped(index) {
  if (index >= 0) draw_waves(index);
}

function stop_playing() {
  const was = state.playing;
  if (state.playing >= 0) mark_playing(state.playing, false);
  state.playing = -1;
  redraw_stopped(was);
  page.audio.pause();
  page.audio.removeAttribute('src');
  page.audio.load();
  if (state.audio_url) URL.revokeObjectURL(state.audio_url);
  state.audio_url = null;
  page.now_playing.textContent = 'Nothing playing';
}

async function play(index) {
  const bundle = state.bundle;
  if (state.playing === index) {
    stop_playing();
    return;
  }
  stop_playing();
  state.playing = index;
  mark_playing(index, true);
  page.now_playing.textContent = `Preparing ${index} ${bundle.info.labels[index]}\u2026`;
  try {
    const replaced = state.replacements.get(index);
    if (replaced) {
      // The new sound as the bundle will hold it (the browser plays no AIFF file).
      const { result, bytes } = await ask({ type: 'preview', index });
      if (state.playing !== index || state.bundle !== bundle) return;
      if (!result || !result.written) throw new Error(result ? result.messages || result.status : 'not packed');
      state.audio_url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
      page.audio.src = state.audio_url;
      page.now_playing.textContent = `Playing ${index} ${bundle.info.labels[index]}, replaced by ${replaced.file.name}`;
      show_wave(index, null);
    } else {
      const { result, bytes } = await extract(index, false);
      if (state.playing !== index || state.bundle !== bundle) return;
      if (!result.written) throw new Error(result.messages || 'not extracted');
      state.audio_url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
      page.audio.src = state.audio_url;
      page.now_playing.textContent = `Playing ${index} ${bundle.info.labels[index]}`;
      show_wave(index, bytes);
    }
    await page.audio.play();
    requestAnimationFrame(follow_playing);
  } catch (error) {
    if (state.playing === index) {
      stop_playing();
      page.now_playing.textContent = `Cannot play ${index}: ${error.message}`;
    }
  }
}

page.audio.addEventListener('ended', () => {
  const was = state.playing;
  if (state.playing >= 0) mark_playing(state.playing, false);
  state.playing = -1;
  redraw_stopped(was);
  page.now_playing.textContent = 'Nothing playing';
});

// ---- saving -----------------------------------------------------------------------------------

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

async function save_one(index) {
  const bundle = state.bundle;
  const named = naming_named();
  try {
    const { result, bytes } = await extract(index, named);
    if (!result.written) {
      say(`${index} was not saved: ${result.messages}`);
      return;
    }
    download(new Blob([bytes], { type: 'audio/wav' }), result.file);
    say(`Saved ${result.file} (${result.bytes} bytes).`);
  } catch (error) {
    if (state.bundle === bundle) say(`${index} was not saved: ${error.message}`);
  }
}

// JSZip, loaded when it is first needed.
function load_zip_library() {
  if (window.JSZip) return Promise.resolve(window.JSZip);
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = 'jszip.min.js';
    script.onload = () => resolve(window.JSZip);
    script.onerror = () => reject(new Error('jszip.min.js could not be loaded'));
    document.head.append(script);
  });
}

// Where "save all" puts the files: a folder the user picks where the browser can, else one ZIP.
async function open_target(bundle) {
  if (typeof window.showDirectoryPicker === 'function') {
    const folder = await window.showDirectoryPicker({ id: 'zelmusic', mode: 'readwrite' });
    return {
      kind: 'folder',
      async exists(name) {
        try { await folder.getFileHandle(name); return true; } catch { return false; }
      },
      async add(name, bytes) {
        const handle = await folder.getFileHandle(name, { create: true });
        const writable = await handle.createWritable();
        await writable.write(bytes);
        await writable.close();
      },
      async finish() { return folder.name ? `the folder ${folder.name}` : 'the folder'; },
    };
  }
  const JSZip = await load_zip_library();
  const zip = new JSZip();
  const zip_name = `${bundle.file.name.replace(/\.bun$/i, '') || 'zelmusic'}-wav.zip`;
  return {
    kind: 'zip',
    async exists() { return false; },
    async add(name, bytes) { zip.file(name, bytes, { binary: true }); },
    async finish() {
      const blob = await zip.generateAsync({ type: 'blob', compression: 'STORE' });
      download(blob, zip_name);
      return zip_name;
    },
  };
}

async function save_all() {
  const bundle = state.bundle;
  const named = naming_named();
  const indices = bundle.rows.filter((row) => row.status !== 'failed').map((row) => row.index);
  let target;
  try {
    target = await open_target(bundle);
  } catch (error) {
    if (error.name !== 'AbortError') say(`Nothing saved: ${error.message}`);
    return;
  }
  const started = performance.now();
  state.saving = true;
  update_actions();
  delete document.documentElement.dataset.saved;
  page.progress.max = indices.length;
  page.progress.value = 0;
  page.progress.hidden = false;
  try {
    const there = [];
    for (const index of indices) {
      const name = file_name(bundle, index, named);
      if (await target.exists(name)) there.push(name);
    }
    if (there.length > 0 &&
        !window.confirm(`${there.length} of these files are already there. Replace them?`)) {
      say('Nothing saved.');
      return;
    }
    let saved = 0;
    const problems = [];
    // One extraction ahead of the one being written.
    let next = indices.length > 0 ? extract(indices[0], named) : null;
    for (let i = 0; i < indices.length; ++i) {
      const { result, bytes } = await next;
      next = i + 1 < indices.length ? extract(indices[i + 1], named) : null;
      if (result.written) {
        try {
          await target.add(result.file, new Uint8Array(bytes));
          saved += 1;
        } catch (error) {
          problems.push(`${result.file} could not be written: ${error.message}`);
        }
      } else {
        problems.push(`${result.index} was not extracted: ${result.messages}`);
      }
      page.progress.value = i + 1;
      say(`Saving ${i + 1} of ${indices.length}\u2026`);
    }
    say(`Packing ${saved} files\u2026`);
    const where = await target.finish();
    window.zel_timings.save_all_ms = performance.now() - started;
    const skipped = bundle.rows.length - saved;
    const not_saved = skipped ? ` ${skipped} records were not saved.` : '';
    say(`Saved ${saved} files in ${where}.${not_saved}`);
    if (problems.length > 0) show_problem(problems);
    document.documentElement.dataset.saved = target.kind;
  } catch (error) {
    if (state.bundle === bundle) say(`Saving stopped: ${error.message}`);
  } finally {
    if (state.bundle === bundle) {
      state.saving = false;
      page.progress.hidden = true;
      update_actions();
    }
  }
}

// ---- replacing ------------------------------------------------------------------------------

// The sound file chosen with a row's button.
function choose_sound(index) {
  page.sound_input.dataset.index = String(index);
  page.sound_input.value = '';
  page.sound_input.click();
}

page.sound_input.addEventListener('change', () => {
  const file = page.sound_input.files[0];
  if (file) replace_row(Number(page.sound_input.dataset.index), file);
});

function row_label(index) { return `${index} ${state.bundle.info.labels[index]}`; }

// The notes of a record's replacement, in the row under it (with its waveforms); none: the row
// goes unless its waveforms are shown.
function show_notes(index, lines, kind) {
  const bundle = state.bundle;
  if (lines.length === 0 && !bundle.waves.has(index)) return;
  const detail = wave_row(bundle, index);
  const notes = detail.querySelector('.notes');
  notes.dataset.kind = kind;
  notes.replaceChildren(...lines.map((line) => {
    const li = document.createElement('li');
    li.textContent = line;
    return li;
  }));
  notes.hidden = lines.length === 0;
  if (lines.length === 0 && !detail.classList.contains('show-waves')) {
    detail.remove();
    bundle.waves.delete(index);
  }
  show_view(bundle);
}

function codec_list(codecs) { return codecs.length ? codecs.join(',') : 'none'; }

function form_text(channels, rate) { return `${channels === 1 ? 'mono' : channels === 2 ? 'stereo' : `${channels} channels`} at ${rate} Hz`; }

// What the page says of a new sound: what it is (as zelbundle replace -v says it), what the page
// made of the file, then the library's notes on one line, as zelbundle prints them: what it
// changes of the entry it replaces, the chunks kept beside it, the samples clamped.
function replacement_notes(file, sound, encoded, extra) {
  // The form the library packed: the file's own, or what "match" converted it to.
  const form = encoded.sample_rate ? encoded : sound.form;
  const notes = [`replaced by ${file.name}: ${form_text(form.channels, form.sample_rate)}, ` +
    `${length_text(form.frames / form.sample_rate)}, ${encoded.samples} samples, ${encoded.blocks} blocks, ` +
    `codecs ${codec_list(encoded.codecs)}`];
  notes.push(...extra);
  if (encoded.notes_line) notes.push(encoded.notes_line);
  return notes;
}

// The page's words for a refusal of the library's replace.
// The library's words where it has them (a sound that cannot be packed: too long, no frames, ...);
// the page's for what is about the bundle.
function refusal_text(file, event) {
  if (event.refusal) return event.refusal;
  const shown = file.name;
  switch (event.status) {
    case 'not_in_file':
      return `${row_label(event.record)} cannot be kept as it is: ${event.messages}; its bytes are not all in ` +
             'the bundle (replace it too)';
    case 'no_room': return `${shown} is far longer than an entry holds`;
    case 'records_cut':
      return 'the bundle\'s directory is cut short by the end of its file: no new bundle is made of it';
    case 'too_many_records': return 'the bundle has more records than replacing holds (1,048,576)';
    case 'unreadable': return 'the bundle changed or could not be read while it was read';
    default: return `${shown} cannot replace ${row_label(event.record)} (${event.status})`;
  }
}

// What the page shows of a new sound: {form, extra notes (what the page made of the file), wave},
// from its samples (interleaved); the library counts what is clamped.
function sound_of_samples(form, samples, extra) {
  const { channels } = form;
  const frames = Math.floor(samples.length / channels);
  const per_channel = [];
  for (let channel = 0; channel < channels; ++channel) per_channel.push(new Float32Array(frames));
  for (let i = 0; i < frames * channels; ++i) per_channel[i % channels][Math.floor(i / channels)] = samples[i];
  return { form, extra, wave: wave_of_channels(per_channel, frames) };
}

// A file libsndfile does not read (MP3 and the other formats only the browser knows), decoded by
// the browser at the entry's rate: {form, samples (interleaved), extra notes, wave}.
async function browser_sound(bytes, row) {
  const rate = row && row.sample_rate ? row.sample_rate : 22050;
  const extra = [`decoded by the browser at ${rate} Hz (the entry's rate); the page cannot learn the file's own rate, ` +
                 'so the sound is resampled if it differs (WAV, AIFF, FLAC, Ogg Vorbis and Opus files keep theirs)'];
  if (rate < 3000 || rate > 768000) throw new Error(`a rate of ${rate} Hz cannot be decoded here`);
  const audio = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes.slice(0));
  const channels = audio.numberOfChannels;
  if (channels > 2) throw new Error(`it has ${channels} channels; an entry holds 1 or 2`);
  const frames = audio.length;
  const samples = new Float32Array(frames * channels);
  for (let channel = 0; channel < channels; ++channel) {
    const data = audio.getChannelData(channel);
    for (let i = 0; i < frames; ++i) samples[i * channels + channel] = data[i];
  }
  const form = { sample_rate: rate, channels, frames, exact: false };
  return { ...sound_of_samples(form, samples, extra), samples };
}

// A sound file refused by the reader zelbundle uses, in its words.
class SoundRefused extends Error {}

// The new sound `file` of record `index`, given to the worker, and what the library's replace
// says of it there: {sound, result}. Sound files are read in the worker with libsndfile, as
// zelbundle replace reads them, at their own rate and channels; the browser decodes the others.
// With `match` either is converted to the entry's own rate and channels as replace --match
// converts it, and the sound shown is the one converted.
async function give_sound(index, file, bytes, row, match) {
  const { result: answer } = await ask({ type: 'sound_file', index, name: file.name, bytes: bytes.slice(0), match });
  const { read } = answer;
  if (read && read.read) {
    if (read.error) throw new SoundRefused(read.error);
    const form = { sample_rate: read.sample_rate, channels: read.channels, frames: read.frames, exact: read.exact };
    return { sound: sound_of_samples(form, answer.samples, read.notes.slice()), result: answer.check };
  }
  const sound = await browser_sound(bytes, row);
  const { result } = await ask({ type: 'sound', index, form: sound.form, samples: sound.samples, name: file.name, match },
                               [sound.samples.buffer]);
  return { sound, result };
}

async function replace_row(index, file) {
  const bundle = state.bundle;
  if (!bundle || !bundle.trs || bundle.broken) return;
  const started = performance.now();
  const tr = bundle.trs[index];
  tr.classList.add('replacing');
  show_notes(index, [`reading ${file.name}\u2026`], 'busy');
  delete document.documentElement.dataset.replaced;
  try {
    const bytes = await file.arrayBuffer();
    const row = bundle.rows[index];
    const match = !page.match_choice.hidden && page.match.checked;
    const { sound, result } = await give_sound(index, file, bytes, row, match);
    if (state.bundle !== bundle) return;
    const events = (result.events || []).filter((event) => event.record === index);
    const failed = events.find((event) => event.kind === 'failed') ||
      (result.status !== 'ok' && { status: result.status, record: index, messages: result.messages });
    if (failed) {
      // Why a sound file could not be read, in the words of zelbundle's reader; else the library's.
      const source_error = result.source_errors && result.source_errors[index];
      show_notes(index, [source_error || refusal_text(file, failed)], 'refused');
      if (state.replacements.has(index)) state.replacements.get(index).stale = true;
      return;
    }
    const encoded = events.find((event) => event.kind === 'encoded') || { samples: 0, blocks: 0, codecs: [] };
    const extra = sound.extra.slice();
    for (const event of events.filter((e) => e.kind === 'note')) {
      extra.push(...event.notes.map((note) => `the old entry ${note.text}`));
    }
    const notes = replacement_notes(file, sound, encoded, extra);
    state.replacements.set(index, { file, form: sound.form, notes, wave: sound.wave });
    tr.classList.add('replaced');
    tr.dataset.replaced = file.name;
    tr.querySelector('.undo').hidden = false;
    show_notes(index, notes, 'replaced');
    show_wave(index, null);
    window.zel_timings.replace_ms = performance.now() - started;
    say(`${row_label(index)} replaced by ${file.name}. ${state.replacements.size} ` +
        `record${state.replacements.size === 1 ? '' : 's'} replaced; "Download bundle" saves the new bundle.`);
    document.documentElement.dataset.replaced = String(index);
  } catch (error) {
    if (state.bundle === bundle) {
      show_notes(index, [error instanceof SoundRefused ? error.message
        : `${file.name} cannot replace ${row_label(index)}: ${error.message}`], 'refused');
      document.documentElement.dataset.replaced = 'failed';
    }
  } finally {
    tr.classList.remove('replacing');
    update_actions();
  }
}

async function undo_replacement(index) {
  const bundle = state.bundle;
  if (state.playing === index) stop_playing();
  await ask({ type: 'unsound', index });
  if (state.bundle !== bundle) return;
  state.replacements.delete(index);
  const tr = bundle.trs[index];
  tr.classList.remove('replaced');
  delete tr.dataset.replaced;
  tr.querySelector('.undo').hidden = true;
  show_notes(index, [], 'none');
  draw_waves(index);
  say(`${row_label(index)} has its own sound again.`);
  update_actions();
}

// Where the new bundle goes: a file the user names where the browser can, else a download.
async function save_bundle(bytes, name) {
  if (typeof window.showSaveFilePicker === 'function') {
    const handle = await window.showSaveFilePicker({
      id: 'zelmusic-bundle', suggestedName: name,
      types: [{ description: 'Music bundle', accept: { 'application/octet-stream': ['.bun'] } }],
    });
    const writable = await handle.createWritable();
    await writable.write(bytes);
    await writable.close();
    return handle.name;
  }
  download(new Blob([bytes], { type: 'application/octet-stream' }), name);
  return name;
}

async function download_bundle() {
  const bundle = state.bundle;
  const started = performance.now();
  state.saving = true;
  update_actions();
  delete document.documentElement.dataset.downloaded;
  say('Making the new bundle\u2026');
  try {
    const { result, bytes } = await ask({ type: 'replace' });
    if (state.bundle !== bundle) return;
    if (!result || result.status !== 'ok') {
      say(`The new bundle could not be made: ${result ? result.status : 'no answer'} ${result ? result.messages : ''}`.trim());
      return;
    }
    const name = await save_bundle(bytes, bundle.file.name);
    window.zel_timings.download_ms = performance.now() - started;
    say(`Saved ${name}: ${result.summary}.`);
    document.documentElement.dataset.downloaded = 'true';
  } catch (error) {
    if (state.bundle === bundle) say(error.name === 'AbortError' ? 'Nothing saved.' : `Nothing saved: ${error.message}`);
  } finally {
    if (state.bundle === bundle) {
      state.saving = false;
      update_actions();
    }
  }
}

page.download_bundle.addEventListener('click', download_bundle);

page.save_all.addEventListener('click', save_all);

page.body.addEventListener('click', (event) => {
  const button = event.target.closest('button');
  if (!button || !button.closest('tr').dataset.index) return;
  const index = Number(button.closest('tr').dataset.index);
  if (button.classList.contains('play')) play(index);
  else if (button.classList.contains('replace')) choose_sound(index);
  else if (button.classList.contains('undo')) undo_replacement(index);
  else if (button.classList.contains('wave')) {
    if (button.getAttribute('aria-expanded') === 'true') hide_wave(index);
    else show_wave(index, null);
  }
  else if (button.classList.contains('save')) save_one(index);
  else if (button.classList.contains('messages')) {
    const open = button.getAttribute('aria-expanded') !== 'true';
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    button.closest('tr').classList.toggle('open', open);
  }
});

start_worker();
