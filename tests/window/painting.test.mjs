// How the real window draws the page: whatever raster the program chooses for the machine, the
// page's dialogs keep their blurred backdrop, which WebKit draws only while compositing is on.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { inflateSync } from 'node:zlib';

import { startStudio, temporaryHome } from './studio.mjs';

// The pixels of an 8-bit RGB or RGBA PNG, as WebDriver's screenshots are.
function decodePng(png) {
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let offset = 8; offset < png.length; ) {
    const length = png.readUInt32BE(offset);
    const type = png.toString('latin1', offset + 4, offset + 8);
    const body = png.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'an 8-bit image');
      channels = { 2: 3, 6: 4 }[body[9]];
      assert.ok(channels, `colour type ${body[9]}`);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const estimate = left + up - corner;
        const [a, b, c] = [Math.abs(estimate - left), Math.abs(estimate - up), Math.abs(estimate - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const predicted = [0, left, up, (left + up) >> 1, paeth()][filter];
      pixels[y * stride + x] = (row[x] + predicted) & 0xff;
    }
  }
  return { red: (x, y) => pixels[y * stride + x * channels] };
}

test('a backdrop blur still blurs what lies behind it in the window', { timeout: 90000 }, async (t) => {
  const folders = await temporaryHome();
  t.after(() => folders.remove());
  const studio = await startStudio(folders);
  t.after(() => studio.kill());
  await studio.waitFor(`return document.querySelector('header')`, 'the frame');

  // Black and white stripes 4 px wide across 400 px, above everything the page shows; a clear
  // pane with the dialogs' 8 px backdrop blur covers the left half only.
  await studio.runAsync(
    `const done = arguments[0];
     const stripes = document.createElement('div');
     stripes.style.cssText = 'position:fixed;left:0;top:0;width:400px;height:100px;z-index:100000;' +
       'background:repeating-linear-gradient(90deg,#000 0 4px,#fff 4px 8px)';
     const pane = document.createElement('div');
     pane.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:100px;z-index:100001;backdrop-filter:blur(8px)';
     document.body.append(stripes, pane);
     requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 200)));`,
  );
  const image = decodePng(await studio.screenshot());

  // Share of pixels along the middle row of a span that are neither near black nor near white.
  const greyShare = (from, to) => {
    let grey = 0;
    for (let x = from; x < to; ++x) if (image.red(x, 50) > 40 && image.red(x, 50) < 215) ++grey;
    return grey / (to - from);
  };
  assert.ok(greyShare(40, 160) > 0.9, `under the pane the stripes are blurred (${greyShare(40, 160)})`);
  assert.ok(greyShare(240, 360) < 0.1, `beside the pane they stay sharp (${greyShare(240, 360)})`);
});
