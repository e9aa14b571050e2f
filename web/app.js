// The page: choose or drop a bundle, see its records as `zelbundle list` shows them, play each
// sound, save one or all of them. All decoding happens in worker.js.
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
  if (data.type === 'ready') document.documentElement.dataset.ready = 'true';
  else if (data.type === 'opened') on_opened(bundle, data.info, data.said);
  else if (data.type === 'row') on_row(bundle, data.row);
  else if (data.type === 'extracted') {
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

// The WAV file of record `index`, from the worker: {result, bytes}.
function extract(index, named) {
  const id = state.next_id++;
  return new Promise((resolve, reject) => {
    state.waiting.set(id, { resolve, reject });
    state.worker.postMessage({ type: 'extract', id, index, named });
  });
}

function naming_named() {
  return document.querySelector('input[name="naming"]:checked').value === 'named';
}

function file_name(bundle, index, named) {
  return named ? bundle.info.named_files[index] : bundle.info.numbered_files[index];
}

// ---- the table ------------------------------------------------------------------------------

function cell(row, class_name, text) {
  const td = document.createElement('td');
  if (class_name) td.className = class_name;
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
  const rows = bundle.info.labels.map((label, index) => {
    const tr = document.createElement('tr');
    tr.dataset.index = String(index);
    cell(tr, 'num', String(index));
    const actions = cell(tr, 'actions', '');
    const name = `${index} ${label}`;
    actions.append(icon_button('play', '\u25B6\uFE0E', `Play ${name}`),
                   icon_button('save', '\u2B07\uFE0E', `Save ${name}`));
    actions.querySelector('.play').setAttribute('aria-pressed', 'false');
    cell(tr, 'name', label);
    cell(tr, 'num seconds', '\u2026');
    cell(tr, 'num rate', '\u2026');
    cell(tr, 'num channels', '\u2026');
    cell(tr, 'status', 'reading\u2026').classList.add('pending');
    return tr;
  });
  page.body.replaceChildren(...rows);
  bundle.rows = new Array(rows.length).fill(null);
}

// A field of a row: the value, or "-" when it is not known, as zelbundle list prints it.
function field(value) { return value === null || value === undefined ? '-' : String(value); }

function on_row(bundle, row) {
  if (!bundle || !row) return;
  bundle.rows[row.index] = row;
  bundle.loaded += 1;
  const tr = page.body.children[row.index];
  tr.querySelector('.seconds').textContent = row.duration === null ? '-' : row.duration.toFixed(3);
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
  tr.querySelector('.save').disabled = !playable;
  if (bundle.loaded === bundle.rows.length) on_table_done(bundle);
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
document.addEventListener('dragover', (event) => {
  if (!event.dataTransfer || !event.dataTransfer.types.includes('Files')) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = 'copy';
  page.drop.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) page.drop.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  page.drop.classList.remove('dragging');
  const file = event.dataTransfer && event.dataTransfer.files[0];
  if (file) open_bundle(file);
});

// ---- playing ----------------------------------------------------------------------------------

function mark_playing(index, on) {
  const tr = page.body.children[index];
  if (!tr) return;
  tr.classList.toggle('playing', on);
  const button = tr.querySelector('.play');
  button.setAttribute('aria-pressed', on ? 'true' : 'false');
  button.textContent = on ? '\u25A0\uFE0E' : '\u25B6\uFE0E';
  const label = button.getAttribute('aria-label').replace(/^(Play|Stop) /, on ? 'Stop ' : 'Play ');
  button.setAttribute('aria-label', label);
  button.title = label;
}

function stop_playing() {
  if (state.playing >= 0) mark_playing(state.playing, false);
  state.playing = -1;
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
    const { result, bytes } = await extract(index, false);
    if (state.playing !== index || state.bundle !== bundle) return;
    if (!result.written) throw new Error(result.messages || 'not extracted');
    state.audio_url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
    page.audio.src = state.audio_url;
    page.now_playing.textContent = `Playing ${index} ${bundle.info.labels[index]}`;
    await page.audio.play();
  } catch (error) {
    if (state.playing === index) {
      stop_playing();
      page.now_playing.textContent = `Cannot play ${index}: ${error.message}`;
    }
  }
}

page.audio.addEventListener('ended', () => {
  if (state.playing >= 0) mark_playing(state.playing, false);
  state.playing = -1;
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

page.save_all.addEventListener('click', save_all);

page.body.addEventListener('click', (event) => {
  const button = event.target.closest('button');
  if (!button) return;
  const index = Number(button.closest('tr').dataset.index);
  if (button.classList.contains('play')) play(index);
  else if (button.classList.contains('save')) save_one(index);
  else if (button.classList.contains('messages')) {
    const open = button.getAttribute('aria-expanded') !== 'true';
    button.setAttribute('aria-expanded', open ? 'true' : 'false');
    button.closest('tr').classList.toggle('open', open);
  }
});

start_worker();
