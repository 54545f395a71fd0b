// Runs a program instance's main with `list` as its arguments (list[0] its name), through
// ccall's async mode: the promise ends when the run does, with its exit code, also when
// it exits through exit(). Shared by the pages and tests/web/run_node.js.
'use strict';
(function (root) {
  async function runMain(m, list) {
    const argv = m._malloc(4 * (list.length + 1));
    list.forEach((s, i) => {
      const n = m.lengthBytesUTF8(s) + 1;
      const p = m._malloc(n);
      m.stringToUTF8(s, p, n);
      m.HEAP32[(argv >> 2) + i] = p;
    });
    m.HEAP32[(argv >> 2) + list.length] = 0;
    try {
      return await m.ccall('main', 'number', ['number', 'number'], [list.length, argv], { async: true });
    } catch (e) {
      if (e && e.name === 'ExitStatus') return e.status;
      throw e;
    }
  }
  if (typeof module !== 'undefined') module.exports = { runMain };
  else root.introsRunMain = runMain;
})(this);
