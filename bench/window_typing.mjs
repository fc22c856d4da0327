// Benchmark: typing in the real penmar-studio window, in chapters of 2,000, 12,000 and 25,000 words
// with the names of a story world of 40 entities marked (one mention every 30 words or so), with
// five marked names in every paragraph, and with the same text unmarked, beside a bare Lexical
// editor showing the same chapter (names as plain spans) in the bare WebKitGTK window
// (bench/bare_window.cpp, bench/bareEditorPage.ts).
//
//   node bench/window_typing.mjs            (npm run bench:window-typing)
//   node bench/window_typing.mjs 25000      (chapters of only the given numbers of words)
//   node bench/window_typing.mjs --smoke    (one small chapter, a few keys; the window suite runs this)
//
// A key's time runs from its keydown (the event's own time stamp, so a key that queued behind
// another counts its wait) to the frame after the next animation frame, when what it typed has
// been painted. Keys come through WebDriver into the editor, at the end of a paragraph in the
// middle of the chapter: first at a writer's pace, one every 150 ms, then, after a pause, in a
// burst of 60 with nothing between them. In the 3 s after the paced typing stops, a timer that
// should fire every 5 ms watches the page's thread; its longest gap is the longest task the work
// after a pause (saving, indexing, extraction, autocomplete) held the thread with. Opening the
// chapter is timed from the click on it in the chapter list to the frame after its last paragraph
// shows, the best of three. With names, the AI service's double (tests/doubles/ai-proxy.mjs) gives
// the first extraction the 40 names, so each opening is followed by a rescan that marks them anew.
// After the typing, a few more keys are typed and the double answers the extraction that follows
// them with the same 40 names, each with a new description, so that every mark is made anew. A
// rescan may be one update or several (each tagged "entity-scan"); the longest task around it is
// the longest gap of a 5 ms timer that ends after its first update and begins less than 250 ms
// after its last, less the 5 ms: after the opening the best of three, after the extraction one.
//
// Every row starts its program afresh in a fresh home. Uses the display in DISPLAY, or starts its
// own virtual one (Xvfb). Needs the build in build/ (the program and build/bench/bare_window).

import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { plainAnswer, readPageSettings, startAiProxyDouble } from '../tests/doubles/ai-proxy.mjs';
import { firstCommandShown, hostAnswer, skipTour, startStudio, temporaryHome } from '../tests/window/studio.mjs';
import { bundleScript } from './bundle.mjs';
import { chapterDocument } from './manuscript.mjs';
import { printColumns } from './table.mjs';
import { barePath, ensureDisplay } from './window.mjs';

const smoke = process.argv.includes('--smoke');
const chosenSizes = process.argv.slice(2).filter((argument) => /^\d+$/.test(argument)).map(Number);
const sizes = smoke ? [500] : chosenSizes.length > 0 ? chosenSizes : [2_000, 12_000, 25_000];
const pacedKeys = smoke ? 5 : 80;
const burstKeys = smoke ? 10 : 60;
const paceMs = 150;
// Keys typed during a rescan, at a writer's pace, and as many without one.
const writerKeys = smoke ? 5 : 30;
const writerPaceMs = 80;
// How long the benchmark waits for what the window shows, on a machine that may be busy.
const waitMs = 120000;
const pauseWatchMs = smoke ? 500 : 3000;
// The names of the densest chapter: this many in every paragraph.
const densePerParagraph = 5;
// Time enough for the rescan after an extraction's answer: its 600 ms delay and its slices.
const rescanSettleMs = 3000;

// The story world: 40 names of every kind, in one and two words.
const world = [
  ...['Mara', 'Teodor', 'Ilse Brandt', 'Jonah Reeve', 'Aurelia', 'Petra Solvang', 'Caspian', 'Wren Halloway',
    'Dagny', 'Osric Fell', 'Lucan', 'Sabine Morrow', 'Elias Thorn', 'Nell', 'Bram Kettering', 'Isolde',
    'Corin Vask', 'Hester', 'Tobias Lark', 'Yara'].map((name) => [name, 'character', `${name}, of the harbour`]),
  ...['Kestrel Bay', 'Saltgate', 'Żelazna Street', 'the Mire', 'Hollow Point', 'Ashford Mill', 'the Low Quay',
    'Greywater', 'Tidecross', 'Marrow Fen'].map((name) => [name, 'location', `A place on the coast: ${name}`]),
  ...['the Guild', 'the Lantern Order', 'Harbour Watch', 'the Drowned Court'].map((name) => [name, 'organization', 'Who owns the river']),
  ...['the Salt Oath', 'Ember Script', 'the Long Tide'].map((name) => [name, 'lore', 'What the old ones tell']),
  ...['the Flood', 'the Burning Year', 'Midwinter Fair'].map((name) => [name, 'event', 'The night the river rose']),
];

const typed = 'and the boat came in slowly ';
const keysOf = (count) => Array.from({ length: count }, (_, index) => typed[index % typed.length]);

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Records, for every keydown, the time to the frame after the next animation frame.
const meterScript = `
  window.__keyTimes = [];
  addEventListener('keydown', (event) => {
    const now = performance.now();
    const start = event.timeStamp > 0 && event.timeStamp <= now && now - event.timeStamp < 10000 ? event.timeStamp : now;
    requestAnimationFrame(() => requestAnimationFrame(() => window.__keyTimes.push(performance.now() - start)));
  }, true);`;

// Puts the caret at the end of the paragraph in the middle of the editor `selector`, shows it in
// the middle of the view, and answers where the paragraph's first line begins on the screen.
const caretScript = (selector) => `
  const editor = document.querySelector(${JSON.stringify(selector)});
  editor.focus();
  const paragraphs = [...editor.querySelectorAll('p')].filter((p) => p.textContent.trim() !== '');
  const paragraph = paragraphs[Math.floor(paragraphs.length / 2)];
  const walker = document.createTreeWalker(paragraph, NodeFilter.SHOW_TEXT);
  let last = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) last = node;
  paragraph.scrollIntoView({ block: 'center' });
  window.getSelection().collapse(last, last.length);
  const box = paragraph.getBoundingClientRect();
  return { x: Math.round(box.left + 3), y: Math.round(box.top + 10) };`;

// The longest gap between the firings of a 5 ms timer over \`ms\`, less the 5 ms.
const pauseWatchScript = `
  const [ms, done] = arguments;
  let last = performance.now();
  let longest = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 5);
  setTimeout(() => { clearInterval(timer); done(Math.max(0, longest - 5)); }, ms);`;

// Types `count` keys, `gapMs` apart (none for a burst), and answers each key's time.
async function typeKeys(studio, count, gapMs) {
  await studio.run('window.__keyTimes.length = 0');
  const actions = [];
  for (const key of keysOf(count)) {
    actions.push({ type: 'keyDown', value: key }, { type: 'keyUp', value: key });
    if (gapMs) actions.push({ type: 'pause', duration: gapMs });
  }
  await studio.perform([{ type: 'key', id: 'keyboard', actions }]);
  await studio.waitFor(`return window.__keyTimes.length >= ${count}`, `${count} keys to be painted`, waitMs);
  return studio.run('return window.__keyTimes.slice()');
}

// Types at a writer's pace, watches the pause after it, then types a burst.
async function measureTyping(studio, editorSelector) {
  await studio.run(meterScript);
  const lineStart = await studio.waitFor(caretScript(editorSelector), 'the caret in the chapter', waitMs);
  // The writer's mouse rests on the text, where it clicked to write.
  await studio.perform([
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, ...lineStart }] },
  ]);
  await sleep(500);
  const paced = await typeKeys(studio, pacedKeys, paceMs);
  const pause = await studio.runAsync(pauseWatchScript, [pauseWatchMs]);
  const burst = await typeKeys(studio, burstKeys, 0);
  return { paced, pause, burst };
}

const editorSelector = '[data-testid="chapter-editor"]';

// Clicks the chapter list's entry `index` and answers the time until the frame after the editor
// shows a chapter whose last paragraph is `lastParagraph`.
const openScript = `
  const [index, lastParagraph, done] = arguments;
  const started = performance.now();
  document.querySelectorAll('#tut-sidebar [data-chapter-id]')[index].click();
  const check = () => {
    const paragraphs = document.querySelectorAll('${editorSelector} p');
    if (paragraphs.length > 0 && paragraphs[paragraphs.length - 1].textContent === lastParagraph)
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - started)));
    else requestAnimationFrame(check);
  };
  check();`;

// Notes when each rescan update (tagged "entity-scan") is committed.
const rescanMeterScript = `
  window.__rescans = [];
  document.querySelector('${editorSelector}').__lexicalEditor.registerUpdateListener(({ tags }) => {
    if (tags.has('entity-scan')) window.__rescans.push(performance.now());
  });`;

// Watches the page's thread with a 5 ms timer, keeping every gap between its firings over 10 ms.
const threadWatchScript = `
  clearInterval(window.__ticker);
  window.__gaps = [];
  let last = performance.now();
  window.__ticker = setInterval(() => {
    const now = performance.now();
    if (now - last > 10) window.__gaps.push([last, now]);
    last = now;
  }, 5);`;

// Waits until the rescan updates from number \`from\` on have stopped for 700 ms, or until \`waitMs\`
// have passed without any (a rescan that had nothing to change), and answers how many came.
const rescanDoneScript = `
  const [from, waitMs, done] = arguments;
  const started = performance.now();
  const check = () => {
    const times = window.__rescans.slice(from);
    const now = performance.now();
    if (times.length === 0 ? now - started > waitMs : now - times.at(-1) > 700) done(times.length);
    else setTimeout(check, 50);
  };
  check();`;

// The longest task around the rescan updates from number \`from\` on (see the top of this file).
const longestAroundRescanScript = `
  const [from] = arguments;
  const times = window.__rescans.slice(from);
  let longest = 0;
  for (const [start, end] of window.__gaps)
    if (end >= times[0] && start <= times.at(-1) + 250) longest = Math.max(longest, end - start - 5);
  return longest;`;

// Answers the longest task around the rescan that follows the updates so far, once it is over, or
// undefined when none made an update within \`waitMs\`.
async function rescanWatched(studio, before, waitMs) {
  const count = await studio.runAsync(rescanDoneScript, [before, waitMs]);
  return count > 0 ? studio.run(longestAroundRescanScript, [before]) : undefined;
}

// The extraction's answer: the world's names, each described anew (the \`round\`th time).
function extractionAnswer(round) {
  const entities = world.map(([name, type, description]) => ({ type, name, description: round === 0 ? description : `${description} (told ${round} times)` }));
  return plainAnswer(JSON.stringify({ entities, relationships: [] }));
}

// Types a few keys, after which the double answers the extraction with every name described anew,
// and answers the longest task around the rescan that marks them.
async function measureExtractionRescan(studio) {
  ai.enqueue('extract', extractionAnswer(1));
  const before = await studio.run('return window.__rescans.length');
  await studio.run(threadWatchScript);
  await typeKeys(studio, 5, paceMs);
  const longest = await rescanWatched(studio, before, 60000);
  await studio.run('clearInterval(window.__ticker)');
  return longest;
}

// Answers once a rescan update beyond number \`from\` has been committed (false after \`waitMs\`).
const rescanBegunScript = `
  const [from, waitMs, done] = arguments;
  const started = performance.now();
  const check = () => {
    if (window.__rescans.length > from) done(true);
    else if (performance.now() - started > waitMs) done(false);
    else setTimeout(check, 2);
  };
  check();`;

// Keys at a writer's pace with no rescan due, and then the same keys typed from the first update
// of the rescan after an extraction result that describes every name anew. The first keys set off
// that extraction (the double answers it), the rescan begins 600 ms after its answer, and the keys
// begin as soon as the page has committed its first update. Answers both sets of key times, how
// many updates the rescan made and the time from its first update to its last.
async function measureTypingDuringRescan(studio) {
  ai.enqueue('extract', extractionAnswer(2));
  // The rescan before this one is saved 1.5 s after it ends.
  await sleep(2500);
  const before = await studio.run('return window.__rescans.length');
  const alone = await typeKeys(studio, writerKeys, writerPaceMs);
  if (!(await studio.runAsync(rescanBegunScript, [before, 60000]))) throw new Error('No rescan after the extraction result');
  const during = await typeKeys(studio, writerKeys, writerPaceMs);
  // A rescan that waits while keys come goes on a moment after the last one.
  await sleep(1500);
  const updates = await studio.runAsync(rescanDoneScript, [before, 60000]);
  const span = await studio.run('const [from] = arguments; const times = window.__rescans.slice(from); return times.at(-1) - times[0];', [before]);
  return { alone, during, updates, span };
}

// The text of the last non-empty paragraph of a chapter document.
function lastParagraphOf(documentText) {
  const texts = JSON.parse(documentText).root.children.map(function text(node) {
    if (node.type === 'text' || node.type === 'entity') return node.text;
    return (node.children ?? []).map(text).join('');
  });
  return texts.filter((line) => line !== '').at(-1);
}

// Starts `program` (penmar-studio unless given) in a fresh home that `prepare` fills, runs `measure`
// on its window with what `prepare` answered, and then closes the window and removes the home.
async function inFreshHome(prepare, measure, { args = [], program } = {}) {
  const folders = await temporaryHome();
  try {
    const prepared = prepare(folders);
    const studio = await startStudio(folders, args, { program });
    try {
      return await measure(studio, prepared);
    } catch (error) {
      throw new Error(`${error.message}\nprogram: ${studio.output}`);
    } finally {
      await studio.closeWindow().catch(() => studio.kill());
    }
  } finally {
    await folders.remove();
  }
}

// A project whose first chapter is a short opening and whose second is the long one.
function writeProject(folders, words, marked, namesPerParagraph) {
  const project = hostAnswer(folders, 'create_project', { title: 'The Lantern Keeper', genre: 'Novel' }).ok;
  const opening = chapterDocument(200, 3, { cast: world, marked });
  hostAnswer(folders, 'save_chapter', { projectId: project.id, chapterId: project.chapters[0].id, content: opening, wordCount: 200 });
  const long = hostAnswer(folders, 'create_chapter', { projectId: project.id, title: 'The Long Night' }).ok;
  const content = chapterDocument(words, 11, { cast: world, marked, namesPerParagraph });
  hostAnswer(folders, 'save_chapter', { projectId: project.id, chapterId: long.id, content, wordCount: words });
  const entities = world.map(([name, entity_type, description]) => ({ entity_type, name, description }));
  hostAnswer(folders, 'merge_worldbuilding', { projectId: project.id, newEntities: marked ? entities : [], newRelationships: [] });
  return { opening, content };
}

function studioRow(words, marked, namesPerParagraph) {
  // The first extraction finds the world's names; later ones fail, but for the one after the typing.
  if (marked) ai.enqueue('extract', extractionAnswer(0));
  const extractionsBefore = ai.requests.length;
  return inFreshHome(
    (folders) => writeProject(folders, words, marked, namesPerParagraph),
    async (studio, { opening, content }) => {
      await studio.waitFor(firstCommandShown, 'the chapter list', waitMs);
      await studio.waitFor(`return document.querySelector('${editorSelector}')?.__lexicalEditor`, 'the editor', waitMs);
      await studio.run(rescanMeterScript);
      await studio.run(threadWatchScript);
      await skipTour(studio, waitMs);
      // The names are known once the first extraction has been answered and the rescan after it
      // has run (which changes nothing when the opening chapter's marks are as it would make them).
      if (marked) {
        const deadline = Date.now() + waitMs;
        while (!ai.requests.slice(extractionsBefore).some((request) => request.task === 'extract')) {
          if (Date.now() > deadline) throw new Error('Timed out waiting for the first extraction');
          await sleep(100);
        }
        await sleep(rescanSettleMs);
      }
      const last = lastParagraphOf(content);
      const opens = [];
      const rescans = [];
      // Opens a chapter and waits for the rescan that follows, when names are known (one that
      // changes nothing makes no update); answers the opening's time and the rescan's longest task.
      const openAndRescan = async (index, lastParagraph) => {
        const before = await studio.run('return window.__rescans.length');
        const opened = await studio.runAsync(openScript, [index, lastParagraph]);
        return { opened, rescan: marked ? await rescanWatched(studio, before, 3000) : undefined };
      };
      for (let run = 0; run < 3; ++run) {
        // The opening chapter is open at the start, and opening it again changes nothing.
        if (run > 0) await openAndRescan(0, lastParagraphOf(opening));
        const { opened, rescan } = await openAndRescan(1, last);
        opens.push(opened);
        if (rescan !== undefined) rescans.push(rescan);
      }
      await studio.run('clearInterval(window.__ticker)');
      // The rescan is saved 1.5 s later; the typing starts after that.
      await sleep(2500);
      const typing = await measureTyping(studio, editorSelector);
      const extractionRescan = marked ? await measureExtractionRescan(studio) : undefined;
      const duringRescan = marked ? await measureTypingDuringRescan(studio) : undefined;
      const rescan = rescans.length > 0 ? Math.min(...rescans) : undefined;
      return { open: Math.min(...opens), rescan, extractionRescan, duringRescan, ...typing };
    },
  );
}

// The bare editor's page, its script bundled into one HTML file.
async function bareEditorPage(folder) {
  const code = await bundleScript(new URL('./bareEditorPage.ts', import.meta.url), 'BareEditor');
  // The program's editor column: 42rem wide, serif at 1.125rem, paragraphs 1em apart.
  const html = `<!doctype html><meta charset="utf-8"><title>Bare editor</title>
<style>
  html, body { margin: 0; height: 100%; background: #0c0a09; color: #e7e5e4; }
  #scroll { height: 100%; overflow-y: auto; }
  #editor { max-width: 42rem; margin: 0 auto; padding: 4rem 2rem; font: 1.125rem/1.625 serif; outline: none; caret-color: #fbbf24; }
  #editor p { margin: 0 0 1em 0; line-height: 1.8; }
</style>
<div id="scroll"><div id="editor" contenteditable="true"></div></div>
<script>${code.replaceAll('</script', '<\\/script')}</script>`;
  const path = join(folder, 'bare-editor.html');
  await writeFile(path, html);
  return path;
}

function bareRow(pagePath, words) {
  return inFreshHome(
    () => {},
    async (studio) => {
      await studio.waitFor('return window.BareEditor', 'the bare editor page', waitMs);
      const content = chapterDocument(words, 11, { cast: world, marked: true });
      await studio.run(`BareEditor.open(document.querySelector('#editor'), arguments[0])`, [content]);
      await studio.waitFor(`return document.querySelectorAll('#editor p').length > 0`, 'the chapter in the bare editor', waitMs);
      await sleep(1000);
      return measureTyping(studio, '#editor');
    },
    { args: [pagePath], program: barePath },
  );
}

// The value below which `share` of the samples lie (the median at 0.5).
function percentile(samples, share) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
}

const milliseconds = (value) => (value === undefined ? '–' : `${value.toFixed(0)} ms`);

// The names come from the extraction alone: a Chroma server's world, empty here, would replace them
// at every opening of a chapter.
delete process.env.PENMAR_CHROMA_URL;
// The AI service's double where the page sends its requests; requests it has no answer for fail.
const pageSettings = readPageSettings();
const ai = await startAiProxyDouble({
  key: pageSettings.aiSigningKey,
  port: Number(new URL(pageSettings.aiProxyUrl).port),
  path: new URL(pageSettings.aiProxyUrl).pathname,
});
const xvfb = await ensureDisplay();
const pageFolder = await mkdtemp(join(tmpdir(), 'penmar-bare-editor-'));
const rows = [];
try {
  const pagePath = await bareEditorPage(pageFolder);
  for (const words of sizes) {
    console.error(`${words} words: unmarked`);
    const unmarked = await studioRow(words, false);
    console.error(`${words} words: marked`);
    const marked = await studioRow(words, true);
    console.error(`${words} words: marked, ${densePerParagraph} names a paragraph`);
    const dense = await studioRow(words, true, densePerParagraph);
    console.error(`${words} words: bare`);
    const bare = await bareRow(pagePath, words);
    rows.push({ words, unmarked, marked, dense, bare });
  }
} finally {
  xvfb?.kill();
  await ai.close();
  await rm(pageFolder, { recursive: true, force: true });
}

// The keys typed at a writer's pace without a rescan and during one (median and p95, and the
// slowest key during it), and the rescan's updates over the time from its first to its last.
function duringRescanCells(figures) {
  if (figures === undefined) return ['–', '–', '–', '–', '–', '–'];
  const { alone, during, updates, span } = figures;
  return [
    milliseconds(percentile(alone, 0.5)),
    milliseconds(percentile(alone, 0.95)),
    milliseconds(percentile(during, 0.5)),
    milliseconds(percentile(during, 0.95)),
    milliseconds(Math.max(...during)),
    `${updates} in ${milliseconds(span)}`,
  ];
}

const lines = [];
for (const { words, unmarked, marked, dense, bare } of rows) {
  const chapter = `${words.toLocaleString('en-US')} words`;
  const denseNames = chapterDocument(words, 11, { cast: world, namesPerParagraph: densePerParagraph }).match(/"type":"entity"/g).length;
  for (const [what, result] of [
    ['no names marked', unmarked],
    ['names marked', marked],
    [`${densePerParagraph} names a paragraph (${denseNames.toLocaleString('en-US')})`, dense],
    ['bare Lexical, names as spans', bare],
  ])
    lines.push([
      `${chapter}, ${what}`,
      milliseconds(percentile(result.paced, 0.5)),
      milliseconds(percentile(result.paced, 0.95)),
      ...duringRescanCells(result.duringRescan),
      milliseconds(percentile(result.burst, 0.5)),
      milliseconds(Math.max(...result.burst)),
      milliseconds(result.pause),
      milliseconds(result.open),
      milliseconds(result.rescan),
      milliseconds(result.extractionRescan),
    ]);
}
console.log(
  `typing in the window: ${pacedKeys} keys ${paceMs} ms apart, then a burst of ${burstKeys}; ${writerKeys} keys ${writerPaceMs} ms apart ` +
    'with no rescan due and from the first update of the rescan after an extraction result on; keydown to the frame after the next',
);
printColumns(
  [
    'chapter', 'paced median', 'paced p95',
    `${writerPaceMs} ms apart median`, `${writerPaceMs} ms apart p95`, 'during rescan median', 'during rescan p95', 'during rescan max', 'rescan updates',
    'burst median', 'burst max', 'longest task after pause', 'open', 'rescan after opening', 'rescan after extraction'],
  lines,
);
const shortest = rows[0];
for (const { words, unmarked, marked } of rows) {
  const ratio = percentile(marked.paced, 0.95) / percentile(unmarked.paced, 0.95);
  const burstExtra = Math.max(...marked.burst) - Math.max(...shortest.marked.burst);
  console.log(
    `${words.toLocaleString('en-US')} words: paced p95 marked / unmarked ${ratio.toFixed(2)}x (goal: within 1.5x); ` +
      `slowest burst key marked, beyond the ${shortest.words.toLocaleString('en-US')}-word chapter's: ${burstExtra.toFixed(0)} ms (goal: under 50 ms)`,
  );
}
for (const { words, dense } of rows) {
  const { alone, during } = dense.duringRescan;
  const ratio = (share) => (percentile(during, share) / percentile(alone, share)).toFixed(2);
  console.log(
    `${words.toLocaleString('en-US')} words, ${densePerParagraph} names a paragraph: typing during a rescan / without one: ` +
      `median ${ratio(0.5)}x (goal: within 1.5x), p95 ${ratio(0.95)}x (goal: within 2x)`,
  );
}
