// Draws the program's pictures on a canvas: in the program's worker (program.js), on the
// canvas the page handed it, so that the canvas's frames go to the compositor from there;
// where a canvas cannot be handed to a worker, on the page, with the pictures the worker
// posts it.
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
