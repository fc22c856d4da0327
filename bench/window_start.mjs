// Benchmark: cold start of penmar-studio to the page's first paint, and the memory of the program
// with its web processes, with an empty project folder. Prints the median of several starts. The
// start is measured with WebDriver attached (it reads the page's paint timeline), which adds its
// own connection to each start.
//
//   node bench/window_start.mjs [starts]
//
// Uses the display in DISPLAY, or starts its own virtual one (Xvfb). Needs the build in build/.

import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';

import { startStudio, temporaryHome } from '../tests/window/studio.mjs';

const starts = Number(process.argv[2] ?? 7);

async function ensureDisplay() {
  if (process.env.DISPLAY) return null;
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await new Promise((done) => xvfb.stdio[3].once('data', (data) => done(String(data).trim())));
  process.env.DISPLAY = `:${number}`;
  return xvfb;
}

function children(pid) {
  const found = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    const list = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
    if (list) found.push(...list.split(/\s+/).map(Number));
  }
  return found;
}

// Memory of a process and everything it started, in kB: the sum of resident sizes, which counts
// the libraries the processes share once per process, and the sum of proportional sizes, which
// shares them out and so adds up to what the processes take together.
function memoryKb(pid) {
  const total = { resident: 0, proportional: 0 };
  for (const id of [pid, ...children(pid).flatMap((child) => [child, ...children(child)])]) {
    try {
      const rollup = readFileSync(`/proc/${id}/smaps_rollup`, 'utf8');
      total.resident += Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
      total.proportional += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const xvfb = await ensureDisplay();
const paints = [];
const memories = [];
try {
  for (let run = 0; run < starts; ++run) {
    const folders = await temporaryHome();
    const studio = await startStudio(folders);
    try {
      // The paint timeline of the page, measured against the moment the process was started.
      const paint = await studio.waitFor(
        `const entry = performance.getEntriesByName('first-contentful-paint')[0] ?? performance.getEntriesByType('paint')[0];
         return entry && document.querySelector('h1') ? performance.timeOrigin + entry.startTime : null;`,
        'the first paint',
      );
      paints.push(paint - studio.startedAt);
      await new Promise((done) => setTimeout(done, 1000));
      memories.push(memoryKb(studio.pid));
    } finally {
      await studio.closeWindow().catch(() => studio.kill());
      await folders.remove();
    }
  }
} finally {
  xvfb?.kill();
}

console.log(`starts: ${starts}`);
console.log(`cold start to first paint: median ${median(paints).toFixed(0)} ms (target < 500 ms); all: ${paints.map((p) => p.toFixed(0)).join(', ')}`);
const megabytes = (kb) => (kb / 1024).toFixed(1);
console.log(
  `memory of the program and its web processes, empty project: median ${megabytes(median(memories.map((m) => m.proportional)))} MB ` +
    `proportional (target < 250 MB), ${megabytes(median(memories.map((m) => m.resident)))} MB resident counting shared libraries per process`,
);
