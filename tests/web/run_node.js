// Runs a program of the web build in Node, headless, as the pages run it but without a
// page: node run_node.js SITE PROGRAM [ARGS...]. The run sees the machine's files under
// /host (write /host/tmp/x.wav for /tmp/x.wav); its exit code is the program's.
'use strict';
const fs = require('fs');
const path = require('path');

const [site, program, ...args] = process.argv.slice(2);
const factory = require(path.resolve(site, program + '.js'));
const bytes = fs.readFileSync(path.join(site, program + '.wasm'));

factory({
  wasmBinary: bytes,
  preRun: [
    (m) => {
      m.FS.writeFile('/proc/self/exe', bytes);
      m.FS.mkdir('/host');
      m.FS.mount(m.NODEFS, { root: '/' }, '/host');
    },
  ],
}).then(async (m) => {
  const list = [program, ...args];
  const argv = m._malloc(4 * (list.length + 1));
  list.forEach((s, i) => {
    const n = m.lengthBytesUTF8(s) + 1;
    const p = m._malloc(n);
    m.stringToUTF8(s, p, n);
    m.HEAP32[(argv >> 2) + i] = p;
  });
  m.HEAP32[(argv >> 2) + list.length] = 0;
  let code;
  try {
    code = await m.ccall('main', 'number', ['number', 'number'], [list.length, argv], { async: true });
  } catch (e) {
    if (!e || e.name !== 'ExitStatus') throw e;
    code = e.status;
  }
  process.exit(code);
});
