// How the real window draws the page: whatever raster the program chooses for the machine, the
// page's dialogs keep their blurred backdrop, which WebKit draws only while compositing is on.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { decodePng } from './pixels.mjs';
import { startStudio, temporaryFolders } from './studio.mjs';

test('a backdrop blur still blurs what lies behind it in the window', { timeout: 90000 }, async (t) => {
  const folders = await temporaryFolders(t);
  const studio = await startStudio(folders);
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
    for (let x = from; x < to; ++x) {
      const [red] = image.pixel(x, 50);
      if (red > 40 && red < 215) ++grey;
    }
    return grey / (to - from);
  };
  assert.ok(greyShare(40, 160) > 0.9, `under the pane the stripes are blurred (${greyShare(40, 160)})`);
  assert.ok(greyShare(240, 360) < 0.1, `beside the pane they stay sharp (${greyShare(240, 360)})`);
});
