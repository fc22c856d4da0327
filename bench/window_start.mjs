// Benchmark: cold start of penmar-studio to the page's first paint, and the memory of the program
// with its web processes with an empty project open, beside the same figures of a bare WebKitGTK
// window (bench/bare_window.cpp: one web view showing a one-line page). The two programs start in
// turns, so both see the same machine.
//
//   node bench/window_start.mjs [starts]     (7 starts of each by default)
//   node bench/window_start.mjs --smoke      (one start of each; the window suite runs this)
//
// First paint is the page's own paint timeline: the first contentful paint that WebKit records
// (performance.timeOrigin + its startTime), less the moment the process was spawned. WebDriver
// reads it, but connects only once the start is over, so the driver does not slow the start it
// measures; both programs run with WebKit's automation switched on in the same way.
// Memory is the proportional set size (Pss of /proc/<pid>/smaps_rollup) summed over the program
// and every process it started (WebKit's web, network and GPU processes), taken once the page is
// idle; shared libraries are shared out between the processes instead of counted in each. Every
// start has a fresh home, so WebKit's caches are cold; the system's file cache is not.
//
// Uses the display in DISPLAY, or starts its own virtual one (Xvfb). Needs the build in build/.

import { readFileSync, readdirSync } from 'node:fs';

import { hostAnswer, startStudio, temporaryHome } from '../tests/window/studio.mjs';
import { barePath, ensureDisplay } from './window.mjs';
import { printColumns, stats } from './table.mjs';

const smoke = process.argv.includes('--smoke');
const starts = smoke ? 1 : Number(process.argv.slice(2).find((argument) => /^\d+$/.test(argument)) ?? 7);
// Long enough for either program to have painted and settled on this machine; WebDriver connects
// after it, and a start that has not painted by then is still measured from the timeline.
const attachAfterMs = smoke ? 0 : 4000;
const settleMs = 1000;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

function children(pid) {
  const found = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const list = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (list) found.push(...list.split(/\s+/).map(Number));
    }
  } catch {
    // The process ended meanwhile.
  }
  return found;
}

function descendants(pid) {
  return children(pid).flatMap((child) => [child, ...descendants(child)]);
}

// Memory of a process and everything it started, in kB: the sum of proportional sizes, and the sum
// of resident sizes, which counts the libraries the processes share once per process.
function memoryKb(pid) {
  const total = { proportional: 0, resident: 0 };
  for (const id of [pid, ...descendants(pid)]) {
    try {
      const rollup = readFileSync(`/proc/${id}/smaps_rollup`, 'utf8');
      total.proportional += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
      total.resident += Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
    } catch {
      // The process ended meanwhile.
    }
  }
  return total;
}

const firstPaintScript = `const entry = performance.getEntriesByName('first-contentful-paint')[0];
  return entry ? performance.timeOrigin + entry.startTime : null;`;

// What each program shows when its start is over: the peer its one line; penmar-studio the seeded
// project's chapter open in the editor.
const subjects = [
  {
    name: 'penmar-studio',
    program: undefined,
    prepare: (folders) => hostAnswer(folders, 'create_project', { title: 'Empty', genre: '' }),
    ready: `return document.querySelector('#tut-sidebar [data-chapter-id]') && document.querySelector('[contenteditable="true"]')`,
  },
  {
    name: 'bare WebKitGTK window',
    program: barePath,
    prepare: () => {},
    ready: `return document.querySelector('p')`,
  },
];

async function measure(subject) {
  const folders = await temporaryHome();
  try {
    subject.prepare(folders);
    const studio = await startStudio(folders, [], { program: subject.program, attachAfterMs });
    try {
      const paintedAt = await studio.waitFor(firstPaintScript, `the first paint of ${subject.name}`, 60000);
      await studio.waitFor(subject.ready, `${subject.name} to show its page`, 60000);
      await sleep(settleMs);
      return { paint: paintedAt - studio.startedAt, memory: memoryKb(studio.pid) };
    } finally {
      await studio.closeWindow().catch(() => studio.kill());
    }
  } finally {
    await folders.remove();
  }
}

const xvfb = await ensureDisplay();
const results = new Map(subjects.map((subject) => [subject.name, []]));
try {
  for (let run = 0; run < starts; ++run)
    for (const subject of subjects) results.get(subject.name).push(await measure(subject));
} finally {
  xvfb?.kill();
}

const megabytes = (kb) => (kb / 1024).toFixed(1);
const lines = [...results].map(([name, runs]) => {
  const paint = stats(runs.map((run) => run.paint));
  return [
    name,
    `${paint.median.toFixed(0)} ms`,
    `${paint.min.toFixed(0)} ms`,
    `${paint.max.toFixed(0)} ms`,
    `${megabytes(stats(runs.map((run) => run.memory.proportional)).median)} MB`,
    `${megabytes(stats(runs.map((run) => run.memory.resident)).median)} MB`,
  ];
});

const [program, peer] = [...results.values()];
const ratio = stats(program.map((run) => run.paint)).median / stats(peer.map((run) => run.paint)).median;
console.log(`cold start to first paint, ${starts} start${starts === 1 ? '' : 's'} of each, in turns`);
printColumns(['program', 'first paint median', 'min', 'max', 'memory (Pss)', 'memory (Rss)'], lines);
console.log(`first paint of penmar-studio / bare window: ${ratio.toFixed(2)}x (goal: within 1.5x); memory goal: under 250 MB Pss`);
