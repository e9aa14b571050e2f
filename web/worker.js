// The page's worker: the extractor (zel_web.wasm) on one chosen bundle, which the worker file
// system reads in place, in pieces. The page starts a fresh worker for each bundle.
//
// From the page: {type: 'open', file}, and requests with an id: {type: 'extract', id, index,
//                named}, {type: 'sound_file', id, index, name, bytes, match} (a sound file for a
//                record, read with libsndfile as zelbundle reads it, with match converted to the
//                entry's own form as replace --match converts it, then a replace that checks every
//                new sound; the answer's samples are its samples as packed, for the page to show),
//                {type: 'sound', id, index, form, samples, name, match} (the same of a sound the
//                browser decoded from the file name), {type: 'preview', id, index} (the WAV file
//                of a record's new sound as the bundle will hold it), {type: 'unsound', id, index}
//                (the record keeps its own), {type: 'replace', id} (the new bundle).
// To the page:   {type: 'ready', replaces}, {type: 'opened', info, said: what is wrong with the file, as
//                zelbundle says it}, {type: 'row', row} for every record in turn,
//                {type: 'answer', id, result, bytes}, {type: 'broken', message}.
'use strict';

importScripts('zel_web.js');

const ready = create_zel_module({});
// Whether this build replaces records (the library's replace from sound sources is in it).
ready.then((module) => postMessage({ type: 'ready', replaces: typeof module._zel_replace === 'function' }));

const state = {
  module: null,
  session: 0,
  records: 0,
  next_row: 0,
  requests: [],
  pumping: false,
};

// Calls one of zel_web's functions that answer JSON text.
function call_json(name, ...args) {
  const answer = state.module['_' + name](state.session, ...args);
  return JSON.parse(state.module.UTF8ToString(answer));
}

function open_bundle(file) {
  const { FS } = state.module;
  FS.mkdir('/bundle');
  FS.mount(FS.filesystems.WORKERFS, { files: [file] }, '/bundle');
  FS.chdir('/bundle');
  state.session = state.module._zel_session_new();
  const bytes = state.module.lengthBytesUTF8(file.name) + 1;
  const name = state.module._malloc(bytes);
  state.module.stringToUTF8(file.name, name, bytes);
  const info = call_json('zel_open', name);
  state.module._free(name);
  postMessage({ type: 'opened', info, said: info.problem ? [info.problem] : [] });
  state.records = info.records;
}

// Calls one of zel_web's functions that answer JSON text with strings among its arguments.
function call_json_strings(name, ...args) {
  const { module } = state;
  const held = [];
  try {
    const values = args.map((arg) => {
      if (typeof arg !== 'string') return arg;
      const bytes = module.lengthBytesUTF8(arg) + 1;
      const at = module._malloc(bytes);
      held.push(at);
      module.stringToUTF8(arg, at, bytes);
      return at;
    });
    return call_json(name, ...values);
  } finally {
    for (const at of held) module._free(at);
  }
}

// The folder of record `index`'s sound file in the module's file system, emptied: each record's
// file has one of its own, so that the file keeps its own name (which the messages say).
function sound_folder(index) {
  const { FS } = state.module;
  const folder = `/sounds/${index}`;
  if (!FS.analyzePath(folder).exists) FS.mkdirTree(folder);
  for (const name of FS.readdir(folder)) if (name !== '.' && name !== '..') FS.unlink(`${folder}/${name}`);
  return folder;
}

// The bytes of zel_file_data() as an ArrayBuffer of their own.
function file_bytes() {
  const data = state.module._zel_file_data(state.session);
  const size = state.module._zel_file_size(state.session);
  return state.module.HEAPU8.slice(data, data + size).buffer;
}

function answer(request, result, bytes) {
  postMessage({ type: 'answer', id: request.id, result, bytes }, bytes ? [bytes] : []);
}

// What the library's replace says of the records' new sounds, without the bundle.
function check_sounds() {
  return call_json('zel_replace');
}

function handle(request) {
  const { module } = state;
  if (request.type === 'extract') {
    const result = call_json('zel_extract', request.index, request.named ? 1 : 0);
    answer(request, result, result && result.written ? file_bytes() : null);
  } else if (request.type === 'sound_file') {
    const { index, name, match } = request;
    const folder = sound_folder(index);
    module.FS.writeFile(`${folder}/${name}`, new Uint8Array(request.bytes));
    const read = call_json_strings('zel_sound_file', index, folder, name, match ? 1 : 0);
    if (!read || !read.read || read.error) {
      sound_folder(index);
      answer(request, { read }, null);
      return;
    }
    const at = module._zel_samples(state.session);
    const samples = new Float32Array(module.HEAPU8.buffer, at, read.samples).slice();
    const result = check_sounds();
    if (result.status !== 'ok') {
      module._zel_sound_drop(state.session, index);
      sound_folder(index);
    }
    answer(request, { read, check: result, samples }, samples.buffer);
  } else if (request.type === 'sound') {
    const { index, form, samples, name, match } = request;
    const name_bytes = module.lengthBytesUTF8(name || '') + 1;
    const name_at = module._malloc(name_bytes);
    module.stringToUTF8(name || '', name_at, name_bytes);
    const at = module._zel_sound_new(state.session, index, form.sample_rate, form.channels, form.frames,
                                     form.exact ? 1 : 0, name_at, match ? 1 : 0);
    module._free(name_at);
    if (!at) {
      answer(request, { status: 'no_room', events: [] }, null);
      return;
    }
    new Float32Array(module.HEAPU8.buffer, at, form.frames * form.channels).set(samples);
    sound_folder(index);
    const result = check_sounds();
    if (result.status !== 'ok') module._zel_sound_drop(state.session, index);
    answer(request, result, null);
  } else if (request.type === 'preview') {
    const result = call_json('zel_preview', request.index);
    answer(request, result, result && result.written ? file_bytes() : null);
  } else if (request.type === 'unsound') {
    module._zel_sound_drop(state.session, request.index);
    sound_folder(request.index);
    answer(request, null, null);
  } else if (request.type === 'replace') {
    const result = call_json('zel_replace');
    answer(request, result, result && result.status === 'ok' ? file_bytes() : null);
  }
}

// Lets the messages from the page that are waiting be taken in.
function pause() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(0);
  });
}

// Requests first, then the next row, until there is nothing left to do.
async function pump() {
  if (state.pumping) return;
  state.pumping = true;
  try {
    while (state.requests.length > 0 || state.next_row < state.records) {
      if (state.requests.length > 0) handle(state.requests.shift());
      else postMessage({ type: 'row', row: call_json('zel_entry', state.next_row++) });
      await pause();
    }
  } catch (error) {
    postMessage({ type: 'broken', message: String(error && error.message || error) });
    state.records = 0;
    state.requests = [];
  } finally {
    state.pumping = false;
  }
}

onmessage = async ({ data }) => {
  try {
    state.module = await ready;
    if (data.type === 'open') {
      open_bundle(data.file);
    } else {
      state.requests.push(data);
    }
  } catch (error) {
    postMessage({ type: 'broken', message: String(error && error.message || error) });
    return;
  }
  pump();
};
