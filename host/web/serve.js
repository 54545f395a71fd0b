// Serves a folder on this machine's loopback: node serve.js FOLDER [PORT] (0 or none: a
// free port). Prints the address; what scripts/web.sh and the page tests use.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.mod': 'application/octet-stream',
};

// Resolves to { url, close }.
function serve(folder, port = 0) {
  const root = path.resolve(folder);
  const server = http.createServer((req, res) => {
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    } catch (e) {
      name = '';
    }
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    if (!name || !file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

module.exports = { serve };

if (require.main === module) {
  const [folder, port] = process.argv.slice(2);
  serve(folder, Number(port || 0)).then(
    ({ url }) => console.log(`serving ${folder} at ${url} (Ctrl+C ends it)`),
    (e) => {
      console.error(`serve.js: cannot serve on port ${port}: ${e.message}`);
      process.exit(1);
    });
}
