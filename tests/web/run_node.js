// Runs a program of the web build in Node, headless, as the pages run it but without a
// page: node run_node.js SITE PROGRAM [ARGS...]. The run sees the machine's files under
// /host (write /host/tmp/x.wav for /tmp/x.wav); its exit code is the program's.
'use strict';
const fs = require('fs');
const path = require('path');
const { runMain } = require('../../host/web/pages/main.js');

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
  const code = await runMain(m, [program, ...args]);
  process.exit(code);
});
