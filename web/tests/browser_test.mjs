// The page in Debian's headless Chromium, against the native programs: the table against
// `zelbundle list`, search, sort and filter, playing, waveforms, saving one and all entries
// against zelextract's files, replacing records against `zelbundle replace` (sounds made by sox),
// damaged bundles and files that are not bundles, keyboard use, phone widths and an
// accessibility check with axe-core. Prints the figures (gzip sizes, times) and keeps
// screenshots.
//
//   node web/tests/browser_test.mjs --site DIR --programs DIR --demo-maker FILE --artifacts DIR
//
// --programs holds the release build's zelbundle and zelextract, --demo-maker is its
// make_demo_bundle. NODE_PATH
// must name the folder of Debian's node-jszip (/usr/share/nodejs), which reads the ZIP file.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

import { serve } from '../serve.mjs';

const { values: options } = parseArgs({
  options: {
    site: { type: 'string' },
    programs: { type: 'string' },
    'demo-maker': { type: 'string' },
    artifacts: { type: 'string' },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
  },
});
for (const name of ['site', 'programs', 'demo-maker', 'artifacts']) {
  if (!options[name]) throw new Error(`--${name} is needed`);
}
const site = path.resolve(options.site);
const program = (name) => path.join(path.resolve(options.programs), name);
const artifacts = path.resolve(options.artifacts);
const work = path.join(artifacts, 'work');
const require_here = createRequire(import.meta.url);
const JSZip = require_here('jszip');

const env = {};       // the server, the browser, the bundles and what the programs say of them
const figures = {};

function sha256(bytes) { return createHash('sha256').update(bytes).digest('hex'); }

// What `zelbundle list` says of `file`, run in its folder as a user would.
function zelbundle_list(file) {
  const cwd = path.dirname(file);
  const name = path.basename(file);
  const json = spawnSync(program('zelbundle'), ['list', '--json', name], { cwd, encoding: 'latin1' });
  const text = spawnSync(program('zelbundle'), ['list', '--tsv', name], { cwd, encoding: 'latin1' });
  const opened = json.stdout.length > 0;
  const listing = opened ? JSON.parse(json.stdout) : null;
  // The status as list -l shows it under a row: the word, then the messages on one line.
  const [header, ...rows] = text.stdout.split('\n').filter(Boolean).map((line) => line.split('\t'));
  const statuses = rows.map((fields) => {
    assert.equal(fields.length, header.length, `a row of zelbundle list --tsv: ${fields.join('\t')}`);
    const row = Object.fromEntries(header.map((key, i) => [key, fields[i]]));
    return row.message_bytes === '0' ? row.status : `${row.status}: ${row.messages}`;
  });
  // What it says on opening the bundle, without its own name; its closing count is its own.
  const said = json.stderr.split('\n').filter(Boolean)
    .filter((line) => !/ entries of ".*" would not extract$/.test(line))
    .map((line) => line.replace(/^zelbundle: /, ''));
  return { listing, statuses, said };
}

// The demo bundle with damage: entry 3's tag, a codec number and a block size in later entries,
// and a directory that lists more records than the file holds.
function make_damaged(demo, file) {
  const bytes = Buffer.from(demo);
  const directory = bytes.readUInt32BE(4);
  const count = bytes.readUInt32BE(8);
  const entry_offset = (index) => bytes.readUInt32BE(directory + 20 * index + 12);
  const block_record = (index, block) => entry_offset(index) + 16 + 16 * block;
  bytes[entry_offset(3)] = 'X'.charCodeAt(0);
  const blocks5 = bytes.readInt32BE(entry_offset(5) + 4);
  bytes.writeUInt32BE(9, block_record(5, blocks5 - 1) + 8);
  bytes.writeUInt32BE(3, block_record(9, 2) + 4);
  bytes.writeUInt32BE(count + 6, 8);
  fs.writeFileSync(file, bytes);
}

async function launch_browser() {
  const user_data = fs.mkdtempSync(path.join(os.tmpdir(), 'zel-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${user_data}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: options.chromium, headless: true, args, ignoreDefaultArgs: true,
  });
  return { browser, user_data };
}

// A fresh page at `viewport`; `picker` is 'opfs' (the folder picker gives the origin's private
// folder), 'none' (no folder picker: save all makes a ZIP file) or 'browser'.
async function open_page({ width = 1280, height = 900, mobile = false, picker = 'browser' } = {}) {
  const page = await env.browser.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') page.problems.push(`console: ${message.text()}`);
  });
  await page.setViewport({ width, height, isMobile: mobile, hasTouch: mobile });
  await page.evaluateOnNewDocument((kind) => {
    window.zel_layout_shift = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (!entry.hadRecentInput) window.zel_layout_shift += entry.value;
      }
    }).observe({ type: 'layout-shift', buffered: true });
    if (kind === 'opfs') window.showDirectoryPicker = async () => navigator.storage.getDirectory();
    if (kind === 'none') {
      Object.defineProperty(window, 'showDirectoryPicker', { value: undefined, configurable: true });
      Object.defineProperty(window, 'showSaveFilePicker', { value: undefined, configurable: true });
    }
  }, picker);
  await page.goto(env.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready, { timeout: 30000 });
  return page;
}

// Gives the page `file` through its file input; waits for its table, or for its refusal.
async function choose(page, file) {
  // Layout shifts are counted from here on (the audio element's controls settle once, before the
  // extractor is ready).
  await page.evaluate(() => { delete document.documentElement.dataset.table; window.zel_layout_shift = 0; });
  const input = await page.$('#bundle-input');
  await input.uploadFile(file);
  await page.waitForFunction(() => document.documentElement.dataset.table, { timeout: 60000 });
  return page.evaluate(() => document.documentElement.dataset.table);
}

async function table_cells(page) {
  return page.$$eval('#table tbody tr', (rows) => rows.map((tr) => [...tr.cells]
    .filter((td) => !td.classList.contains('actions')).map((td) => td.textContent)));
}

async function problem_lines(page) {
  return page.$$eval('#problem p', (lines) => lines.map((p) => p.textContent));
}

// The table as the page shows it must be what zelbundle lists.
async function check_table(page, expected) {
  const { entries } = expected.listing;
  const rows = await page.evaluate(() => window.zel_rows());
  assert.equal(rows.length, entries.length);
  rows.forEach((row, i) => {
    assert.equal(row.status_text, expected.statuses[i], `status of ${i}`);
    const { status_text, ...fields } = row;
    assert.deepEqual(fields, entries[i], `record ${i}`);
  });
  const field = (value) => (value === null ? '-' : String(value));
  assert.deepEqual(await table_cells(page), entries.map((entry, i) => [
    String(entry.index), entry.name, description(entry), length_text(entry.duration),
    field(entry.sample_rate), field(entry.channels), expected.statuses[i]]));
}

// The duration as the page shows it, m:ss.mmm, from list's seconds to the millisecond.
function length_text(duration) {
  if (duration === null) return '-';
  const [seconds, millis] = duration.toFixed(3).split('.');
  const whole = Number(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}.${millis}`;
}

// The description the page shows: the first TEXT chunk that is printable ASCII.
function description(entry) {
  const chunk = (entry.chunks || []).find((c) => c.tag === 'TEXT' && c.text && /^[ -~]+$/.test(c.text));
  return chunk ? chunk.text + (chunk.length > chunk.text.length ? '\u2026' : '') : '';
}

// The page's words for what zelbundle says of a file whose directory lies past its end.
function page_words(line) {
  const past = /^(".*") is not a ZEL music bundle: its directory would start at byte (\d+), past the end of the file \((\d+) bytes\)$/.exec(line);
  if (!past) return line;
  return `${past[1]}: the file ends at byte ${past[3]} but its directory starts at byte ${past[2]}: ` +
         'it looks cut short (an interrupted download?)';
}

// Runs `action` and waits for the one download it starts; returns its bytes.
async function expect_download(action) {
  const folder = fs.mkdtempSync(path.join(work, 'download-'));
  const session = await env.browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
  let name = null;
  const done = new Promise((resolve, reject) => {
    session.on('Browser.downloadWillBegin', (event) => { name = event.suggestedFilename; });
    session.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed') resolve();
      if (event.state === 'canceled') reject(new Error('download canceled'));
    });
  });
  await action();
  await done;
  await session.detach();
  return { name, bytes: fs.readFileSync(path.join(folder, name)) };
}

function gzip_size(file) { return gzipSync(fs.readFileSync(path.join(site, file)), { level: 9 }).length; }

before(async () => {
  fs.rmSync(work, { recursive: true, force: true });
  for (const folder of ['demo', 'named', 'bad']) fs.mkdirSync(path.join(work, folder), { recursive: true });
  const demo = path.join(work, 'demo', 'zelmusic.bun');
  execFileSync(path.resolve(options['demo-maker']), [demo], { stdio: 'ignore' });
  execFileSync(program('zelextract'), [], { cwd: path.dirname(demo), stdio: 'ignore' });
  execFileSync(program('zelbundle'), ['extract', 'zelmusic.bun', '-o', '../named', '--names', '-q'],
    { cwd: path.dirname(demo) });
  env.demo = demo;
  env.demo_listing = zelbundle_list(demo);

  env.bad = {
    damaged: path.join(work, 'bad', 'damaged.bun'),
    notes: path.join(work, 'bad', 'notes.txt'),
    empty: path.join(work, 'bad', 'empty.bun'),
    cut: path.join(work, 'bad', 'cut.bun'),
  };
  fs.writeFileSync(env.bad.cut, fs.readFileSync(demo).subarray(0, 1 << 20));
  make_damaged(fs.readFileSync(demo), env.bad.damaged);
  fs.writeFileSync(env.bad.notes, 'These are not the sounds you are looking for.\n');
  fs.writeFileSync(env.bad.empty, '');

  // A sound made for the waveform: a loud tone for one second, then one second of silence.
  fs.mkdirSync(path.join(work, 'wave'), { recursive: true });
  const half = path.join(work, 'wave', 'HALF.SND.wav');
  execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', half, 'synth', '1', 'square', '440', 'vol', '0.9', 'pad', '0', '1']);
  env.wave = path.join(work, 'wave', 'wave.bun');
  execFileSync(program('zelbundle'), ['pack', '-o', env.wave, half], { stdio: 'ignore' });

  // Edited sounds, made by sox: a WAV at its entry's own form; a FLAC (44.1 kHz mono, 24-bit) and
  // an AIFF (32 kHz stereo) for 22050 Hz entries of the other channel count, which the page reads
  // as zelbundle does, at their own rate and channels; a 48 kHz stereo WAV for a 22050 Hz mono
  // entry; an MP3, which the browser decodes; a 3-channel AIFF, which no entry holds; a stereo WAV
  // whose data chunk ends 2 bytes into a frame.
  const edits = path.join(work, 'edits');
  fs.mkdirSync(edits, { recursive: true });
  env.edits = {
    wav: path.join(edits, 'edit4.wav'),
    flac: path.join(edits, 'edit1.flac'),
    aiff: path.join(edits, 'edit6.aiff'),
    wide: path.join(edits, 'wide.wav'),
    hot: path.join(edits, 'hot.wav'),
    mp3: path.join(edits, 'edit8.mp3'),
    three: path.join(edits, 'three.aiff'),
    ragged: path.join(edits, 'ragged.wav'),
    notes: env.bad.notes,
  };
  execFileSync('sox', ['-n', '-r', '22050', '-c', '1', '-b', '16', env.edits.wav, 'synth', '1.5', 'sine', '300', 'vol', '0.5']);
  execFileSync('sox', ['-n', '-r', '44100', '-c', '1', '-b', '24', env.edits.flac, 'synth', '2', 'sine', '500', 'vol', '0.5']);
  execFileSync('sox', ['-n', '-r', '32000', '-c', '2', '-b', '16', env.edits.aiff, 'synth', '1.25', 'sine', '400', 'sine', '600', 'vol', '0.5']);
  execFileSync('sox', ['-n', '-r', '22050', '-c', '1', env.edits.mp3, 'synth', '1', 'sine', '440', 'vol', '0.5']);
  execFileSync('sox', ['-n', '-r', '22050', '-c', '3', '-b', '16', env.edits.three, 'synth', '0.5', 'sine', '440']);
  execFileSync('sox', ['-n', '-r', '22050', '-c', '2', '-b', '16', env.edits.ragged, 'synth', '0.5', 'sine', '440']);
  const ragged = fs.readFileSync(env.edits.ragged);
  const data = ragged.indexOf('data', 12);
  const cut = ragged.subarray(0, data + 8 + ragged.readUInt32LE(data + 4) - 2);
  cut.writeUInt32LE(cut.length - data - 8, data + 4);
  cut.writeUInt32LE(cut.length - 8, 4);
  fs.writeFileSync(env.edits.ragged, cut);
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', env.edits.wide, 'synth', '1', 'square', '200', 'vol', '0.5']);
  // A 32-bit float WAV twice past full scale, as a mixer may save one (sox would clip it).
  const frames = 22050;
  const hot = Buffer.alloc(44 + 4 * frames);
  hot.write('RIFF', 0);
  hot.writeUInt32LE(36 + 4 * frames, 4);
  hot.write('WAVEfmt ', 8);
  hot.writeUInt32LE(16, 16);
  hot.writeUInt16LE(3, 20);
  hot.writeUInt16LE(1, 22);
  hot.writeUInt32LE(22050, 24);
  hot.writeUInt32LE(22050 * 4, 28);
  hot.writeUInt16LE(4, 32);
  hot.writeUInt16LE(32, 34);
  hot.write('data', 36);
  hot.writeUInt32LE(4 * frames, 40);
  for (let i = 0; i < frames; ++i) hot.writeFloatLE(2 * Math.sin(2 * Math.PI * 440 * i / 22050), 44 + 4 * i);
  fs.writeFileSync(env.edits.hot, hot);

  const { server, url } = await serve(site, 0);
  env.server = server;
  env.url = url;
  Object.assign(env, await launch_browser());
  env.version = await env.browser.version();
  fs.mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  if (env.browser) await env.browser.close();
  if (env.server) env.server.close();
  if (env.user_data) fs.rmSync(env.user_data, { recursive: true, force: true });
  const lines = [
    `browser: ${env.version} (headless)`,
    `gzip -9: zel_web.wasm ${figures.wasm} B + zel_web.js ${figures.glue_js} B + app.js ${figures.app_js} B + worker.js ${figures.worker_js} B = ${figures.total} B` +
      ` (page, style and JSZip for the ZIP file not counted: index.html ${figures.html} B, style.css ${figures.css} B, jszip.min.js ${figures.jszip} B)`,
    `demo bundle chosen to full table of 84 rows: ${figures.table_ms?.toFixed(0)} ms (desktop), ${figures.phone_table_ms?.toFixed(0)} ms (320 px)`,
    `save all, 84 files into a folder: ${figures.save_folder_ms?.toFixed(0)} ms; as one ZIP file: ${figures.save_zip_ms?.toFixed(0)} ms`,
    `layout shift while the table loads: ${figures.layout_shift} (desktop), ${figures.phone_layout_shift} (320 px)`,
    `replace: a WAV dropped on a row to the row replaced: ${figures.drop_to_replaced_ms?.toFixed(0)} ms; a FLAC chosen: ${figures.flac_replaced_ms?.toFixed(0)} ms; ` +
      `an AIFF dropped: ${figures.aiff_replaced_ms?.toFixed(0)} ms; "Download bundle" to the file (three records replaced): ${figures.download_ms?.toFixed(0)} ms`,
    `replace with "match": the page's bundle is byte for byte zelbundle replace --match's: ${figures.match_same_bytes}; with libsoxr's portable engine in zelbundle too (SOXR_USE_SIMD=0): ${figures.match_same_bytes_portable}; the largest difference of a sample: ${figures.match_largest_difference} (16-bit steps; 16 is one 12-bit step)`,
  ];
  fs.writeFileSync(path.join(artifacts, 'figures.txt'), lines.join('\n') + '\n');
  console.log(lines.map((line) => `# ${line}`).join('\n'));
});

test('sizes of the page', () => {
  figures.wasm = gzip_size('zel_web.wasm');
  figures.glue_js = gzip_size('zel_web.js');
  figures.app_js = gzip_size('app.js');
  figures.worker_js = gzip_size('worker.js');
  figures.total = figures.wasm + figures.glue_js + figures.app_js + figures.worker_js;
  figures.html = gzip_size('index.html');
  figures.css = gzip_size('style.css');
  figures.jszip = gzip_size('jszip.min.js');
});

test('the demo bundle: table, playing, saving one and all into a folder, keyboard', async (t) => {
  const page = await open_page({ picker: 'opfs' });
  await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const name of root.keys()) await root.removeEntry(name, { recursive: true });
  });

  await t.test('the table is what zelbundle list shows', async () => {
    assert.equal(await choose(page, env.demo), 'done');
    figures.table_ms = await page.evaluate(() => window.zel_timings.table_ms);
    assert.equal((await table_cells(page)).length, 84);
    await check_table(page, env.demo_listing);
    assert.deepEqual(await problem_lines(page), []);
    figures.layout_shift = await page.evaluate(() => Number(window.zel_layout_shift.toFixed(4)));
    assert.ok(figures.layout_shift < 0.01, `layout shift ${figures.layout_shift}`);
    await page.screenshot({ path: path.join(artifacts, 'page-desktop.png') });
    await page.screenshot({ path: path.join(artifacts, 'page-desktop-full.png'), fullPage: true });
  });

  await t.test('a sound plays, its row marked, for its length', async () => {
    const expected = env.demo_listing.listing.entries[2].duration;
    await page.click('tr[data-index="2"] .play');
    await page.waitForFunction(() => {
      const audio = document.getElementById('audio');
      return !audio.paused && audio.currentTime > 0.25;
    }, { timeout: 20000 });
    const seen = await page.evaluate(() => {
      const tr = document.querySelector('tr[data-index="2"]');
      return {
        duration: document.getElementById('audio').duration,
        playing: [...document.querySelectorAll('tr.playing')].map((row) => row.dataset.index),
        pressed: tr.querySelector('.play').getAttribute('aria-pressed'),
        label: document.getElementById('now-playing').textContent,
      };
    });
    assert.ok(Math.abs(seen.duration - expected) < 0.002, `duration ${seen.duration}, listed ${expected}`);
    assert.deepEqual(seen.playing, ['2']);
    assert.equal(seen.pressed, 'true');
    assert.equal(seen.label, 'Playing 2 DEMO0002.SND');
    // The picture for the README: a small window, a sound playing.
    await page.setViewport({ width: 960, height: 600 });
    await page.screenshot({ path: path.join(artifacts, 'page-playing.png') });
    await page.setViewport({ width: 1280, height: 900 });
    await page.click('tr[data-index="2"] .play');
    assert.equal(await page.$$eval('tr.playing', (rows) => rows.length), 0);
    assert.equal(await page.$eval('#audio', (audio) => audio.paused), true);
  });

  await t.test('search, sort and filter', async () => {
    const shown = () => page.$$eval('#table tbody tr[data-index]', (rows) => rows.map((tr) => Number(tr.dataset.index)));
    await page.type('#search', 'demo001');
    assert.deepEqual(await shown(), [10, 11, 12, 13, 14, 15, 16, 17, 18, 19]);
    assert.equal(await page.$eval('#shown', (s) => s.textContent), '10 of 84 records shown');
    await page.click('#search', { clickCount: 3 });
    await page.keyboard.press('Backspace');
    assert.equal((await shown()).length, 84);
    // Each column sorts, ascending then descending, rows of equal value in index order.
    const entries = env.demo_listing.listing.entries;
    const keys = { length: 'duration', rate: 'sample_rate', channels: 'channels', name: 'name' };
    for (const [key, fieldname] of Object.entries(keys)) {
      await page.click(`th[data-key="${key}"] button`);
      const up = entries.map((e) => e.index).sort((a, b) =>
        (entries[a][fieldname] < entries[b][fieldname] ? -1 : entries[a][fieldname] > entries[b][fieldname] ? 1 : a - b));
      assert.deepEqual(await shown(), up, `${key} ascending`);
      assert.equal(await page.$eval(`th[data-key="${key}"]`, (th) => th.getAttribute('aria-sort')), 'ascending');
      await page.click(`th[data-key="${key}"] button`);
      const down = entries.map((e) => e.index).sort((a, b) =>
        (entries[a][fieldname] > entries[b][fieldname] ? -1 : entries[a][fieldname] < entries[b][fieldname] ? 1 : a - b));
      assert.deepEqual(await shown(), down, `${key} descending`);
    }
    await page.click('th[data-key="description"] button');
    const described = await page.$$eval('#table tbody tr[data-index] .description', (cells) => cells.map((c) => c.textContent.toLowerCase()));
    assert.deepEqual(described, described.slice().sort());
    // The demo has no problems: the filter shows nothing; then back to index order.
    await page.click('#problems-only');
    assert.deepEqual(await shown(), []);
    await page.click('#problems-only');
    await page.click('th[data-key="index"] button');
    assert.deepEqual(await shown(), entries.map((e) => e.index));
    assert.deepEqual(page.problems, []);
  });

  await t.test('entry 7 saved is zelextract\'s file', async () => {
    const { name, bytes } = await expect_download(() => page.click('tr[data-index="7"] .save'));
    assert.equal(name, 'zelmusic007.wav');
    assert.ok(bytes.equals(fs.readFileSync(path.join(work, 'demo', 'zelmusic007.wav'))));
  });

  await t.test('save all into a folder gives zelextract\'s 84 files', async () => {
    await page.click('#save-all');
    await page.waitForFunction(() => document.documentElement.dataset.saved === 'folder', { timeout: 120000 });
    figures.save_folder_ms = await page.evaluate(() => window.zel_timings.save_all_ms);
    const saved = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const out = {};
      for await (const [name, handle] of root.entries()) {
        const digest = await crypto.subtle.digest('SHA-256', await (await handle.getFile()).arrayBuffer());
        out[name] = [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
      }
      return out;
    });
    const expected = {};
    for (let i = 0; i < 84; ++i) {
      const name = `zelmusic${String(i).padStart(3, '0')}.wav`;
      expected[name] = sha256(fs.readFileSync(path.join(work, 'demo', name)));
    }
    assert.deepEqual(saved, expected);
    assert.match(await page.$eval('#status', (p) => p.textContent), /^Saved 84 files in the folder/);
  });

  await t.test('keyboard: Tab reaches the first row, Enter plays and stops it', async () => {
    await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
    let on_play = false;
    for (let i = 0; i < 40 && !on_play; ++i) {
      await page.keyboard.press('Tab');
      on_play = await page.evaluate(() => document.activeElement.matches('tr[data-index="0"] .play'));
    }
    assert.ok(on_play, 'the first play button is reached with Tab');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('tr[data-index="0"]').classList.contains('playing') &&
      !document.getElementById('audio').paused, { timeout: 20000 });
    await page.keyboard.press('Enter');
    assert.equal(await page.$$eval('tr.playing', (rows) => rows.length), 0);
  });

  assert.deepEqual(page.problems, []);
  await page.close();
});

test('at 320 px: readable, no page-wide scrolling, no layout shift', async () => {
  const page = await open_page({ width: 320, height: 640, mobile: true });
  assert.equal(await choose(page, env.demo), 'done');
  figures.phone_table_ms = await page.evaluate(() => window.zel_timings.table_ms);
  figures.phone_layout_shift = await page.evaluate(() => Number(window.zel_layout_shift.toFixed(4)));
  assert.ok(figures.phone_layout_shift < 0.01, `layout shift ${figures.phone_layout_shift}`);
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    save_all: document.getElementById('save-all').getBoundingClientRect().right,
    first_play: document.querySelector('tr[data-index="0"] .play').getBoundingClientRect().right,
  }));
  assert.ok(widths.page <= 320, `the page is ${widths.page} px wide`);
  assert.ok(widths.save_all <= 320 && widths.first_play <= 320, JSON.stringify(widths));
  await page.screenshot({ path: path.join(artifacts, 'page-phone.png') });
  await page.$eval('#records', (records) => records.scrollIntoView());
  await page.screenshot({ path: path.join(artifacts, 'page-phone-table.png') });
  await page.screenshot({ path: path.join(artifacts, 'page-phone-full.png'), fullPage: true });
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the waveform: drawn where the sound is loud, blank where it is silent; shown while it plays', async () => {
  const page = await open_page();
  assert.equal(await choose(page, env.wave), 'done');
  await page.click('tr[data-index="0"] .wave');
  await page.waitForSelector('tr.wave-row[data-wave-of="0"][data-drawn]', { timeout: 20000 });
  // Columns of the canvas with something drawn in them, as fractions of its width.
  const columns = await page.$eval('tr.wave-row canvas', (canvas) => {
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
    const drawn = [];
    for (let x = 0; x < width; ++x) {
      let any = false;
      for (let y = 0; y < height && !any; ++y) any = pixels[4 * (y * width + x) + 3] !== 0;
      drawn.push(any);
    }
    return { width, height, drawn };
  });
  assert.ok(columns.width >= 300 && columns.height >= 32, JSON.stringify([columns.width, columns.height]));
  const part = (from, to) => columns.drawn.slice(Math.floor(from * columns.width), Math.floor(to * columns.width));
  assert.ok(part(0.02, 0.48).every(Boolean), 'the loud half is drawn');
  assert.ok(!part(0.52, 0.98).some(Boolean), 'the silent half is blank');
  assert.equal(await page.$eval('tr[data-index="0"] .wave', (b) => b.getAttribute('aria-expanded')), 'true');
  await page.click('tr[data-index="0"] .wave');
  assert.equal(await page.$$eval('tr.wave-row', (rows) => rows.length), 0);
  // Playing shows the waveform with the play position moving over it.
  await page.click('tr[data-index="0"] .play');
  await page.waitForSelector('tr.wave-row[data-wave-of="0"][data-drawn]', { timeout: 20000 });
  await page.waitForFunction(() => document.getElementById('audio').currentTime > 0.6, { timeout: 20000 });
  const line = await page.$eval('tr.wave-row canvas', (canvas) => {
    // The position line is the only thing drawn in the silent half.
    const { width, height } = canvas;
    const pixels = canvas.getContext('2d').getImageData(0, Math.floor(height / 8), width, 1).data;
    const at = [];
    for (let x = 0; x < width; ++x) if (pixels[4 * x + 3] !== 0) at.push(x / width);
    return at;
  });
  assert.ok(line.some((x) => x > 0.25), `the play position is drawn: ${line.length} columns`);
  await page.screenshot({ path: path.join(artifacts, 'page-waveform.png') });
  await page.click('tr[data-index="0"] .play');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('save all as a ZIP file, named after the records, as zelbundle extract --names names them', async () => {
  const page = await open_page({ picker: 'none' });
  assert.equal(await choose(page, env.demo), 'done');
  await page.click('input[name="naming"][value="named"]');
  const { name, bytes } = await expect_download(() => page.click('#save-all'));
  await page.waitForFunction(() => document.documentElement.dataset.saved === 'zip', { timeout: 120000 });
  figures.save_zip_ms = await page.evaluate(() => window.zel_timings.save_all_ms);
  assert.equal(name, 'zelmusic-wav.zip');
  const zip = await JSZip.loadAsync(bytes);
  const names = Object.keys(zip.files).sort();
  assert.deepEqual(names, fs.readdirSync(path.join(work, 'named')).sort());
  for (const file of names) {
    const inside = Buffer.from(await zip.file(file).async('uint8array'));
    assert.ok(inside.equals(fs.readFileSync(path.join(work, 'named', file))), file);
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('phone widths: cards, no sideways scrolling, every message readable, with a damaged bundle', async () => {
  for (const width of [390, 320]) {
    const page = await open_page({ width, height: 800, mobile: true });
    assert.equal(await choose(page, env.bad.damaged), 'done');
    const seen = await page.evaluate(() => {
      const cut = [];
      for (const element of document.querySelectorAll('td.status, td.status button, #problem p, td.description')) {
        if (element.scrollWidth > element.clientWidth + 1) cut.push(element.textContent.slice(0, 40));
      }
      const widest = Math.max(...[...document.querySelectorAll('body *')].map((e) => e.getBoundingClientRect().right));
      const failed = document.querySelector('tr[data-status="failed"] td.status');
      return { page: document.documentElement.scrollWidth, widest, cut, failed: failed.getBoundingClientRect().height,
               display: getComputedStyle(document.querySelector('tbody tr')).display };
    });
    assert.ok(seen.page <= width, `${width} px: the page is ${seen.page} px wide`);
    assert.ok(seen.widest <= width + 0.5, `${width} px: something reaches ${seen.widest} px`);
    assert.deepEqual(seen.cut, [], `${width} px: cut messages`);
    assert.equal(seen.display, 'flex', 'rows are cards');
    assert.ok(seen.failed > 40, `a failed row's message is shown whole (${seen.failed} px high)`);
    await page.$eval('tr[data-status="failed"]', (tr) => tr.scrollIntoView());
    await page.screenshot({ path: path.join(artifacts, `page-phone-${width}-damaged.png`) });
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

// Whether the page replaces records (its library has replace from sound sources).
function replaces(page) { return page.evaluate(() => document.documentElement.dataset.replaces === 'yes'); }

// Drops `file` on the row of record `index`, as a file dragged from the desktop.
async function drop_on_row(page, index, file) {
  await page.evaluate(async ({ base64, name, index }) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    const target = document.querySelector(`tr[data-index="${index}"] .name`);
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, { base64: fs.readFileSync(file).toString('base64'), name: path.basename(file), index });
}

// Chooses `file` with the row's replace button.
async function choose_for_row(page, index, file) {
  const [chooser] = await Promise.all([page.waitForFileChooser(), page.click(`tr[data-index="${index}"] .replace`)]);
  await chooser.accept([file]);
}

async function wait_replaced(page, index) {
  await page.waitForFunction((i) => ['failed', String(i)].includes(document.documentElement.dataset.replaced),
    { timeout: 60000 }, index);
  return page.$$eval(`tr[data-wave-of="${index}"] ul.notes li`, (items) => items.map((li) => li.textContent));
}

// The note zelbundle replace says of record `index` replaced by `sound`, without its prefix.
function zelbundle_note(index, sound, ...options) {
  const out = fs.mkdtempSync(path.join(work, 'noted-'));
  const run = spawnSync(program('zelbundle'),
    ['replace', env.demo, '-o', path.join(out, 'out.bun'), ...options, `${index}=${sound}`], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const line = run.stderr.split('\n').find((l) => l.startsWith(`zelbundle: note: entry ${index} `));
  assert.ok(line, run.stderr);
  return line.replace(/^zelbundle: note: entry \d+ "[^"]*": /, '');
}

// What `zelbundle replace` makes of the demo bundle with `pairs` (ENTRY=SOUND).
function zelbundle_replace(pairs, environment = process.env) {
  const out = fs.mkdtempSync(path.join(work, 'replaced-'));
  execFileSync(program('zelbundle'), ['replace', env.demo, '-o', path.join(out, 'out.bun'), ...pairs],
    { stdio: 'ignore', env: environment });
  return fs.readFileSync(path.join(out, 'out.bun'));
}

test('replace: a WAV and an AIFF dropped on rows and a FLAC chosen for another, downloaded as zelbundle replace makes it; undo', async (t) => {
  const page = await open_page({ picker: 'none' });
  assert.equal(await replaces(page), true, 'the page replaces records');
  assert.equal(await choose(page, env.demo), 'done');
  assert.equal(await page.$eval('#download-bundle', (b) => b.disabled), true);
  const started = Date.now();
  await drop_on_row(page, 4, env.edits.wav);
  const wav_notes = await wait_replaced(page, 4);
  figures.drop_to_replaced_ms = await page.evaluate(() => window.zel_timings.replace_ms);
  assert.match(wav_notes[0], /^replaced by edit4\.wav: mono at 22050 Hz, 0:01\.500, 33076 samples, \d+ blocks, codecs [\d,]+$/);
  assert.ok(Date.now() - started < 60000);
  await choose_for_row(page, 1, env.edits.flac);
  const flac_notes = await wait_replaced(page, 1);
  figures.flac_replaced_ms = await page.evaluate(() => window.zel_timings.replace_ms);
  assert.match(flac_notes[0], /^replaced by edit1\.flac: mono at 44100 Hz, 0:02\.000, 88200 samples, /);
  // What it changes of the entry, in the library's words: the line zelbundle says.
  const flac_said = zelbundle_note(1, env.edits.flac);
  assert.match(flac_said, /^22050 -> 44100 Hz, stereo -> mono, 2\.500 -> 2\.000 s/);
  assert.ok(flac_notes.includes(flac_said), `${flac_notes.join('\n')}\nnot\n${flac_said}`);
  assert.ok(!flac_notes.some((note) => /decoded by the browser/.test(note)), flac_notes.join('\n'));
  await drop_on_row(page, 6, env.edits.aiff);
  const aiff_notes = await wait_replaced(page, 6);
  figures.aiff_replaced_ms = await page.evaluate(() => window.zel_timings.replace_ms);
  assert.match(aiff_notes[0], /^replaced by edit6\.aiff: stereo at 32000 Hz, 0:01\.250, 80000 samples, /);
  assert.ok(!aiff_notes.some((note) => /decoded by the browser/.test(note)), aiff_notes.join('\n'));
  const aiff_said = zelbundle_note(6, env.edits.aiff);
  assert.ok(aiff_notes.includes(aiff_said), `${aiff_notes.join('\n')}\nnot\n${aiff_said}`);
  // The replaced row plays its new sound as the bundle will hold it, though the browser plays no
  // AIFF file.
  await page.click('tr[data-index="6"] .play');
  await page.waitForFunction(() => {
    const audio = document.getElementById('audio');
    return !audio.paused && audio.currentTime > 0.1;
  }, { timeout: 20000 });
  assert.equal(await page.$eval('#now-playing', (p) => p.textContent), 'Playing 6 DEMO0006.SND, replaced by edit6.aiff');
  assert.ok(Math.abs(await page.$eval('#audio', (audio) => audio.duration) - 1.25) < 0.002);
  await page.click('tr[data-index="6"] .play');
  assert.equal(await page.$eval('#download-bundle', (b) => b.disabled), false);

  await t.test('the downloaded bundle is zelbundle replace\'s', async () => {
    const { name, bytes } = await expect_download(() => page.click('#download-bundle'));
    await page.waitForFunction(() => document.documentElement.dataset.downloaded === 'true', { timeout: 60000 });
    figures.download_ms = await page.evaluate(() => window.zel_timings.download_ms);
    assert.equal(name, 'zelmusic.bun');
    const expected = zelbundle_replace([`4=${env.edits.wav}`, `1=${env.edits.flac}`, `6=${env.edits.aiff}`]);
    assert.ok(bytes.equals(expected), `the page's bundle (${bytes.length} B) is zelbundle's (${expected.length} B)`);
  });

  await t.test('undo: the row is the original again, and the bundle has only the others', async () => {
    await page.click('tr[data-index="1"] .undo');
    await page.waitForFunction(() => !document.querySelector('tr[data-index="1"]').classList.contains('replaced'));
    assert.equal(await page.$$eval('tr[data-wave-of="1"] ul.notes:not([hidden])', (lists) => lists.length), 0);
    const { bytes } = await expect_download(() => page.click('#download-bundle'));
    assert.ok(bytes.equals(zelbundle_replace([`4=${env.edits.wav}`, `6=${env.edits.aiff}`])));
    await page.click('tr[data-index="6"] .undo');
    await page.click('tr[data-index="4"] .undo');
    await page.waitForFunction(() => document.querySelectorAll('tr.replaced').length === 0);
    assert.equal(await page.$eval('#download-bundle', (b) => b.disabled), true);
  });
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('replace: the notes for a 48 kHz stereo file on a 22050 Hz mono entry, and for samples past full scale, in zelbundle\'s words; both waveforms; a file that is no sound', async () => {
  const page = await open_page({ width: 1280, height: 900, picker: 'none' });
  assert.equal(await replaces(page), true, 'the page replaces records');
  assert.equal(await choose(page, env.demo), 'done');
  await drop_on_row(page, 0, env.edits.wide);
  const notes = await wait_replaced(page, 0);
  assert.match(notes[0], /^replaced by wide\.wav: stereo at 48000 Hz, 0:01\.000, 96000 samples, /);
  // The library's words, the line zelbundle says.
  const said = '22050 -> 48000 Hz, mono -> stereo, 2.000 -> 1.000 s; kept as they were: TEXT 17 bytes, REGN 8 bytes, ' +
    'JUMP 4 bytes; they may describe the old sound';
  assert.ok(notes.includes(said), notes.join('\n'));
  assert.equal(zelbundle_note(0, env.edits.wide), said);
  await page.waitForSelector('tr.wave-row[data-wave-of="0"][data-drawn].has-replacement', { timeout: 20000 });
  const drawn = await page.$$eval('tr.wave-row[data-wave-of="0"] canvas', (canvases) => canvases.map((canvas) => {
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let count = 0;
    for (let i = 3; i < pixels.length; i += 4) if (pixels[i] !== 0) count += 1;
    return count;
  }));
  assert.equal(drawn.length, 2);
  assert.ok(drawn.every((count) => count > 1000), `both waveforms drawn: ${drawn}`);
  await page.$eval('tr[data-index="0"]', (tr) => tr.scrollIntoView({ block: 'start' }));
  await page.screenshot({ path: path.join(artifacts, 'page-replaced.png') });
  // The picture for the README: a small window, a record replaced, both waveforms.
  await page.setViewport({ width: 960, height: 800 });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(artifacts, 'page-readme.png') });
  await page.setViewport({ width: 390, height: 800 });
  await page.$eval('tr[data-index="0"]', (tr) => tr.scrollIntoView({ block: 'start' }));
  const wide = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((e) => e.scrollWidth > e.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(e).overflowX))
    .map((e) => `${e.tagName}.${e.className} ${e.scrollWidth}>${e.clientWidth}`));
  assert.deepEqual(wide, [], 'nothing scrolls sideways at 390 px');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390);
  await page.screenshot({ path: path.join(artifacts, 'page-phone-replaced.png') });
  await page.setViewport({ width: 1280, height: 900 });
  // An MP3, which libsndfile does not read here, is decoded by the browser at the entry's rate, and
  // the row says so.
  await drop_on_row(page, 8, env.edits.mp3);
  const mp3_notes = await wait_replaced(page, 8);
  assert.match(mp3_notes[0], /^replaced by edit8\.mp3: mono at 22050 Hz, /);
  assert.ok(mp3_notes.some((note) => /^decoded by the browser at 22050 Hz \(the entry's rate\)/.test(note)), mp3_notes.join('\n'));
  // What zelbundle notes of a sound file, the row notes too.
  await drop_on_row(page, 5, env.edits.ragged);
  const ragged_notes = await wait_replaced(page, 5);
  assert.ok(ragged_notes.includes('its data chunk of 44098 bytes ends inside a frame of 4 bytes: its 11024 whole ' +
                                  'frames are packed, the 2 bytes after them are not'), ragged_notes.join('\n'));
  // A sound that no entry holds is refused in zelbundle's words, the same code reading it.
  await drop_on_row(page, 3, env.edits.three);
  const three = await wait_replaced(page, 3);
  assert.deepEqual(three, ['"three.aiff" cannot be packed: it has 3 channels, and an entry holds mono or stereo only; ' +
                           'mix it down first: sox three.aiff -c 2 three-stereo.wav']);
  // A text file dropped on a row is refused with words, and the row keeps its sound.
  await drop_on_row(page, 2, env.edits.notes);
  const refused = await wait_replaced(page, 2);
  assert.equal(refused.length, 1);
  assert.match(refused[0], /^notes\.txt cannot replace 2 DEMO0002\.SND: /);
  assert.equal(await page.$eval('tr[data-index="2"]', (tr) => tr.classList.contains('replaced')), false);
  // Samples past full scale are counted by the library, in its words, as zelbundle says them.
  await drop_on_row(page, 6, env.edits.hot);
  const hot = await wait_replaced(page, 6);
  const clamped = zelbundle_note(6, env.edits.hot);
  assert.match(clamped, /; \d+ of 22050 samples clamped to full scale \(peak 2\.000\)$/);
  assert.ok(hot.includes(clamped), `${hot.join('\n')}\nnot\n${clamped}`);
  assert.deepEqual(await accessibility_violations(page), [], 'with a record replaced and one refused');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('replace with "match": new sounds converted to their entries\' own rate and channels, as zelbundle replace --match converts them', async () => {
  const page = await open_page({ picker: 'none' });
  assert.equal(await choose(page, env.demo), 'done');
  assert.equal(await page.$eval('#match-choice', (label) => label.hidden), false, 'the page has libsoxr');
  await page.click('#match');
  // Files read in the page with libsndfile, each then converted as zelbundle converts it.
  const matched = [
    { index: 10, file: env.edits.wide, first: /^replaced by wide\.wav: mono at 22050 Hz, 0:01\.000, /,
      converted: 'stereo at 48000 Hz to mono at 22050 Hz' },
    { index: 11, file: env.edits.flac, first: /^replaced by edit1\.flac: stereo at 22050 Hz, 0:02\.000, /,
      converted: 'mono at 44100 Hz to stereo at 22050 Hz' },
    { index: 12, file: env.edits.aiff, first: /^replaced by edit6\.aiff: mono at 22050 Hz, 0:01\.250, /,
      converted: 'stereo at 32000 Hz to mono at 22050 Hz' },
  ];
  for (const { index, file, first, converted } of matched) {
    await drop_on_row(page, index, file);
    const notes = await wait_replaced(page, index);
    assert.match(notes[0], first);
    const said = zelbundle_note(index, file, '--match');
    assert.ok(said.includes(`converted from ${converted}`), said);
    assert.ok(notes.includes(said), `${notes.join('\n')}\nnot\n${said}`);
  }
  const pairs = ['--match', ...matched.map(({ index, file }) => `${index}=${file}`)];
  const { bytes } = await expect_download(() => page.click('#download-bundle'));
  const out = fs.mkdtempSync(path.join(work, 'matched-'));
  fs.writeFileSync(path.join(out, 'page.bun'), bytes);
  const listed = JSON.parse(execFileSync(program('zelbundle'), ['list', '--json', path.join(out, 'page.bun')],
    { encoding: 'latin1' })).entries;
  assert.deepEqual(matched.map(({ index }) => [listed[index].sample_rate, listed[index].channels, listed[index].duration]),
    [[22050, 1, 1], [22050, 2, 2], [22050, 1, 1.25]]);
  // The page's libsoxr runs its portable engine; zelbundle's, Debian's, its SIMD one where the
  // machine has it, whose sums may round otherwise. The figures say whether the bundles are the
  // same bytes, with libsoxr's own switch to its portable engine in zelbundle too.
  figures.match_same_bytes = bytes.equals(zelbundle_replace(pairs));
  figures.match_same_bytes_portable = bytes.equals(zelbundle_replace(pairs, { ...process.env, SOXR_USE_SIMD: '0' }));
  // How far apart the sounds are: the largest difference of a sample, in 16-bit steps.
  fs.writeFileSync(path.join(out, 'cli.bun'), zelbundle_replace(pairs));
  const samples = (name, index) => {
    const wav = execFileSync(program('zelbundle'), ['extract', path.join(out, name), String(index), '-o', '-']);
    const data = wav.indexOf('data') + 8;
    return new Int16Array(wav.buffer.slice(wav.byteOffset + data, wav.byteOffset + data + 2 * Math.floor((wav.length - data) / 2)));
  };
  let largest = 0;
  for (const { index } of matched) {
    const ours = samples('page.bun', index);
    const theirs = samples('cli.bun', index);
    assert.equal(ours.length, theirs.length);
    for (let i = 0; i < ours.length; ++i) largest = Math.max(largest, Math.abs(ours[i] - theirs[i]));
  }
  figures.match_largest_difference = largest;
  assert.ok(largest <= 16, `the page's converted sounds are zelbundle's within one step of 12 bits: ${largest}`);
  // A sound the browser decodes (at the entry's rate) is converted by the same code: a mono MP3
  // made stereo for a stereo entry, in the library's words.
  await drop_on_row(page, 13, env.edits.mp3);
  const mp3_notes = await wait_replaced(page, 13);
  assert.match(mp3_notes[0], /^replaced by edit8\.mp3: stereo at 22050 Hz, /);
  assert.ok(mp3_notes.some((note) => /^decoded by the browser at 22050 Hz/.test(note)), mp3_notes.join('\n'));
  assert.ok(mp3_notes.some((note) => note.endsWith('; converted from mono to stereo')),
    mp3_notes.join('\n'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// axe-core's serious and critical violations on the page as it is now.
async function accessibility_violations(page) {
  await page.addScriptTag({ path: require_here.resolve('axe-core/axe.min.js') });
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  return results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

test('accessibility: no serious or critical violation (axe-core), at desktop and phone widths', async () => {
  for (const viewport of [{ width: 1280, height: 900 }, { width: 390, height: 800, mobile: true }]) {
    const page = await open_page(viewport);
    assert.equal(await choose(page, env.bad.damaged), 'done');
    await page.click('tr[data-index="0"] .wave');
    await page.waitForSelector('tr.wave-row[data-drawn]', { timeout: 20000 });
    await page.click('tr[data-status="failed"] button.messages').catch(() => {});
    assert.deepEqual(await accessibility_violations(page), [], `at ${viewport.width} px`);
    assert.deepEqual(page.problems, []);
    await page.close();
  }
});

test('a damaged bundle and files that are not bundles: zelbundle\'s messages, and the page goes on', async (t) => {
  const page = await open_page();
  await t.test('damaged bundle', async () => {
    const expected = zelbundle_list(env.bad.damaged);
    assert.equal(await choose(page, env.bad.damaged), 'done');
    assert.equal(expected.said.length, 1);
    assert.deepEqual(await problem_lines(page), expected.said);
    await check_table(page, expected);
    const statuses = expected.listing.entries.map((entry) => entry.status);
    assert.ok(statuses.includes('failed') && statuses.includes('warning'), statuses.join());
    assert.equal(await page.$eval('tr[data-index="3"] .play', (button) => button.disabled), true);
    await page.screenshot({ path: path.join(artifacts, 'page-damaged.png') });
    // The filter shows the rows with problems alone, in index order, and every row again after.
    await page.click('#problems-only');
    const shown = await page.$$eval('#table tbody tr[data-index]', (rows) => rows.map((tr) => Number(tr.dataset.index)));
    assert.deepEqual(shown, expected.listing.entries.filter((e) => e.status !== 'ok').map((e) => e.index));
    await page.click('#problems-only');
    assert.equal(await page.$$eval('#table tbody tr[data-index]', (rows) => rows.length), statuses.length);
  });
  await t.test('a bundle cut short: said as such', async () => {
    const expected = zelbundle_list(env.bad.cut);
    assert.equal(await choose(page, env.bad.cut), 'failed');
    const size = fs.statSync(env.bad.cut).size;
    assert.deepEqual(await problem_lines(page), [`"cut.bun": the file ends at byte ${size} but its directory ` +
      `starts at byte ${fs.readFileSync(env.demo).readUInt32BE(4)}: it looks cut short (an interrupted download?)`]);
    assert.deepEqual(expected.said.map(page_words), await problem_lines(page));
  });
  for (const kind of ['notes', 'empty']) {
    await t.test(`not a bundle: ${path.basename(env.bad[kind])}`, async () => {
      const expected = zelbundle_list(env.bad[kind]);
      assert.equal(expected.listing, null);
      assert.equal(await choose(page, env.bad[kind]), 'failed');
      assert.deepEqual(await problem_lines(page), expected.said.map(page_words));
      assert.match(expected.said[0], /is not a ZEL music bundle: /);
      assert.equal((await table_cells(page)).length, 0);
      assert.equal(await page.$eval('#save-all', (button) => button.disabled), true);
    });
  }
  await t.test('the demo bundle after them', async () => {
    assert.equal(await choose(page, env.demo), 'done');
    await check_table(page, env.demo_listing);
    assert.deepEqual(await problem_lines(page), []);
  });
  assert.deepEqual(page.problems, []);
  await page.close();
});
