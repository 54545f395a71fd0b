// Draws the program's pictures on the canvas. Run as a worker that holds the page's
// canvas (transferred to it), so that a new picture costs the page's own thread only a
// copy and a message: the canvas's frames go to the compositor from here. Where a canvas
// cannot be transferred the page loads this as a script and draws through it itself.
'use strict';

// A painter for `canvas`: draw(width, height, buffer) takes a picture of 0x00RRGGBB words
// (the program's, in its memory's byte order), draws the latest one at the next refresh
// and hands each buffer it is done with to `done`.
function makePainter(canvas, done) {
  const nextRefresh = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (f) => setTimeout(f, 16);
  const context = canvas.getContext('2d', { alpha: false });
  let latest = null;
  function paint() {
    const { width, height, buffer } = latest;
    latest = null;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    // 0x00RRGGBB to the bytes R, G, B, 255, in place.
    const words = new Uint32Array(buffer);
    for (let i = 0; i < words.length; ++i) {
      const w = words[i];
      words[i] = 0xff000000 | ((w & 0xff) << 16) | (w & 0xff00) | ((w >>> 16) & 0xff);
    }
    context.putImageData(new ImageData(new Uint8ClampedArray(buffer), width, height), 0, 0);
    done(buffer);
  }
  return {
    draw(width, height, buffer) {
      if (latest) done(latest.buffer); // never drawn: a newer one came before the refresh
      else nextRefresh(paint);
      latest = { width, height, buffer };
    },
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  let painter = null;
  self.onmessage = (e) => {
    const m = e.data;
    if (m.canvas) painter = makePainter(m.canvas, (buffer) => self.postMessage(buffer, [buffer]));
    else painter.draw(m.width, m.height, m.buffer);
  };
}
