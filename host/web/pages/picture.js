// Draws the program's pictures on the canvas. Run as a worker that holds the page's
// canvas (transferred to it), so that a new picture costs the page's own thread only a
// copy and a message: the canvas's frames go to the compositor from here. The sound's
// frames that come with a picture go on to the sound's worklet from here too. Where a canvas
// cannot be transferred the page loads this as a script and draws through it itself.
'use strict';

// A painter for `canvas`: draw(width, height, buffer) takes a picture as the program hands
// it over (the text screen's 0x00RRGGBB words, or mode 13h's 256 palette entries as
// R, G, B, A bytes followed by its indices) and draws the latest one at the next refresh.
function makePainter(canvas) {
  const nextRefresh = typeof requestAnimationFrame === 'function' ? requestAnimationFrame : (f) => setTimeout(f, 16);
  const context = canvas.getContext('2d', { alpha: false });
  let latest = null, image = null, pixels = null;
  function paint() {
    const { width, height, buffer } = latest;
    latest = null;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    if (!image || image.width !== width || image.height !== height) {
      image = new ImageData(width, height);
      pixels = new Uint32Array(image.data.buffer);
    }
    if (buffer.byteLength === 4 * width * height) {
      const words = new Uint32Array(buffer);
      for (let i = 0; i < pixels.length; ++i) {
        const w = words[i];
        pixels[i] = 0xff000000 | ((w & 0xff) << 16) | (w & 0xff00) | ((w >>> 16) & 0xff);
      }
    } else {
      const palette = new Uint32Array(buffer, 0, 256);
      const indices = new Uint8Array(buffer, 1024);
      for (let i = 0; i < pixels.length; ++i) pixels[i] = palette[indices[i]];
    }
    context.putImageData(image, 0, 0);
  }
  return {
    draw(width, height, buffer) {
      if (!latest) nextRefresh(paint);
      latest = { width, height, buffer };
    },
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  let painter = null;
  let sound = null; // the port to the sound's worklet, for the frames that come with a picture
  self.onmessage = (e) => {
    const m = e.data;
    if (m.canvas) painter = makePainter(m.canvas);
    else if (m.sound instanceof MessagePort) sound = m.sound;
    else {
      if (m.sound) sound.postMessage({ sound: m.sound }, m.sound.filter((s) => s instanceof ArrayBuffer));
      if (m.buffer) painter.draw(m.width, m.height, m.buffer);
    }
  };
}
