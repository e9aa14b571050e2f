// The page's worker: the extractor (zel_web.wasm) on one chosen bundle, which the worker file
// system reads in place, in pieces. The page starts a fresh worker for each bundle.
//
// From the page: {type: 'open', file}, {type: 'extract', id, index, named}.
// To the page:   {type: 'ready'}, {type: 'opened', info, said: what is wrong with the file, as
//                zelbundle says it}, {type: 'row', row} for every
//                record in turn, {type: 'extracted', id, result, bytes}, {type: 'broken', message}.
'use strict';

importScripts('zel_web.js');

const ready = create_zel_module({});
ready.then(() => postMessage({ type: 'ready' }));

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

function extract(request) {
  const result = call_json('zel_extract', request.index, request.named ? 1 : 0);
  let bytes = null;
  if (result && result.written) {
    const data = state.module._zel_file_data(state.session);
    const size = state.module._zel_file_size(state.session);
    bytes = state.module.HEAPU8.slice(data, data + size).buffer;
  }
  postMessage({ type: 'extracted', id: request.id, result, bytes }, bytes ? [bytes] : []);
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
      if (state.requests.length > 0) extract(state.requests.shift());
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
    } else if (data.type === 'extract') {
      state.requests.push(data);
    }
  } catch (error) {
    postMessage({ type: 'broken', message: String(error && error.message || error) });
    return;
  }
  pump();
};
