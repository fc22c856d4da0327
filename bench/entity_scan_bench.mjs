// Times the entity rescan in headless Chromium: a 10,000-word chapter scanned for 200 world names,
// the whole editor update included. Prints figures; nothing is asserted.
//
//   npm run bench:entity-scan          (after npm ci)
//
// Target on this machine: median under 50 ms. Typing never waits on a rescan: it runs 600 ms after
// a chapter load or an extraction result, never per keystroke.

import { chromium } from 'playwright-core';

import { chromiumArgs, chromiumPath } from '../tests/e2e/harness.mjs';
import { bundleScript } from './bundle.mjs';
import { chapterDocument } from './manuscript.mjs';

const runs = 30;
const words = 10_000;

// Names of the kind the extraction finds: the manuscript's own cast (which occur in the text) and
// made-up names (which mostly do not), 200 in all.
const cast = ['Mara', 'Teodor', 'Ilse Brandt', 'Kestrel Bay', 'the Guild', 'Żelazna Street'];
const names = [...cast];
for (let index = 0; names.length < 200; index += 1) names.push(`Name${index} ${'xyz'.slice(0, 1 + (index % 3))}`);

const code = await bundleScript(new URL('./entityScanPage.ts', import.meta.url), 'EntityScanBench');

const browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
try {
  const page = await browser.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  await page.setContent('<!doctype html><title>bench</title>');
  await page.addScriptTag({ content: code });
  const content = chapterDocument(words, 7);
  const times = await page.evaluate(
    ([text, list, count]) => window.EntityScanBench.timeRescans(text, list, count),
    [content, names, runs],
  );
  // The first rescans split the text into marks; later ones undo and redo them, as in use.
  const sorted = [...times].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  console.log(`chapter: ${words.toLocaleString('en-US')} words; names: ${names.length}`);
  console.log(
    `rescan   median ${at(0.5).toFixed(1)} ms   p95 ${at(0.95).toFixed(1)} ms   max ${sorted.at(-1).toFixed(1)} ms   (${runs} runs; first ${times[0].toFixed(1)} ms)`,
  );
} finally {
  await browser.close();
}
