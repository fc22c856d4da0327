// Times the chapter editor in headless Chromium against the real commands, on a 10,000-word chapter:
// opening the chapter until it can be edited, serialising it for a save, and the time from a key
// press to the next painted frame. Prints figures; nothing is asserted.
//
//   npm run bench:editor          (after scripts/build)
//
// Targets on this machine: opening under 300 ms; key press to paint p95 under 16 ms.

import { startHarness } from '../tests/e2e/harness.mjs';
import { chapterDocument } from './manuscript.mjs';

const opens = 15;
const serialisations = 30;
const keystrokes = 300;

function summary(label, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  const figure = (value) => `${value.toFixed(1)} ms`;
  console.log(
    `${label.padEnd(34)} median ${figure(at(0.5)).padStart(9)}   p95 ${figure(at(0.95)).padStart(9)}   max ${figure(sorted.at(-1)).padStart(9)}   (${samples.length} runs)`,
  );
}

const harness = await startHarness({ open: false });
try {
  const { page, call } = harness;
  const project = await call('create_project', { title: 'Bench', genre: 'Novel' });
  const small = project.chapters[0].id;
  const large = (await call('create_chapter', { projectId: project.id, title: 'Long chapter' })).id;
  const words = 10_000;
  const content = chapterDocument(words, 7);
  await call('save_chapter', { projectId: project.id, chapterId: large, content, wordCount: words });
  console.log(`chapter: ${words.toLocaleString('en-US')} words, ${(content.length / 1024).toFixed(0)} KiB of JSON`);

  await page.goto(harness.url);
  await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();

  // Opening: from the click on the chapter in the sidebar until the editor shows the chapter and
  // takes input, measured inside the page so the test driver's round trips do not count.
  const openTimes = [];
  for (let run = 0; run < opens; run += 1) {
    await page.locator(`[data-chapter-id="${small}"]`).click();
    await page.waitForFunction(() => document.querySelector('[data-testid="chapter-editor"]').textContent.length < 1000);
    await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
    openTimes.push(
      await page.evaluate(
        (chapterId) =>
          new Promise((resolve) => {
            const editor = document.querySelector('[data-testid="chapter-editor"]');
            const started = performance.now();
            document.querySelector(`[data-chapter-id="${chapterId}"]`).click();
            const check = () => {
              if (editor.getAttribute('contenteditable') === 'true' && editor.textContent.length > 10_000) {
                resolve(performance.now() - started);
              } else requestAnimationFrame(check);
            };
            requestAnimationFrame(check);
          }),
        large,
      ),
    );
  }
  summary('open chapter until editable', openTimes);

  // Serialisation: what autosave does when its timer fires, on the open chapter.
  const serialiseTimes = await page.evaluate((runs) => {
    const editor = document.querySelector('[data-testid="chapter-editor"]').__lexicalEditor;
    const times = [];
    for (let run = 0; run < runs; run += 1) {
      const started = performance.now();
      const state = editor.getEditorState();
      const text = JSON.stringify(state.toJSON());
      const words = state.read(() => editor.getRootElement().textContent).split(/\s+/).filter(Boolean).length;
      times.push(performance.now() - started);
      if (text.length === 0 || words === 0) throw new Error('nothing serialised');
    }
    return times;
  }, serialisations);
  summary('serialise for a save', serialiseTimes);

  // Key press to paint: from each key's keydown time stamp to the moment the editor's DOM shows the
  // change, and to the end of the next frame after that. Headless Chromium composites in software
  // and schedules its frames loosely, so the second figure carries that on top of the page's work.
  await page.evaluate(() => {
    window.__keyToDom = [];
    window.__keyToFrame = [];
    const editor = document.querySelector('[data-testid="chapter-editor"]');
    let pressed = null;
    new MutationObserver(() => {
      if (pressed === null) return;
      const at = pressed;
      pressed = null;
      window.__keyToDom.push(performance.now() - at);
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__keyToFrame.push(performance.now() - at);
        channel.port2.postMessage(null);
      });
    }).observe(editor, { subtree: true, childList: true, characterData: true });
    editor.addEventListener('keydown', (event) => {
      pressed = event.timeStamp;
    }, true);
  });
  await page.locator('[data-testid="chapter-editor"] p').nth(40).click();
  await page.keyboard.press('End');
  const sentence = 'the lantern swung over the harbour while she waited ';
  for (let index = 0; index < keystrokes; index += 1) {
    await page.keyboard.type(sentence[index % sentence.length]);
  }
  await page.waitForTimeout(200);
  summary('key press to DOM updated', await page.evaluate(() => window.__keyToDom));
  summary('key press to next frame', await page.evaluate(() => window.__keyToFrame));
} finally {
  await harness.close();
}
