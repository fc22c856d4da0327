import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';
import { waitForValue } from './projectFiles.mjs';

// The chapter editor in Chromium against the real chapter commands: what the writer types reaches
// the chapter's own file, and nothing reaches another chapter's.

const saveDelayMs = 1500;

// Starts with one project of `chapterTitles.length` chapters already on disk, and opens the page,
// which opens that project's first chapter.
async function startWithProject(t, chapterTitles = ['Chapter 1']) {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const project = await harness.call('create_project', { title: 'Night Train', genre: 'Novel' });
  const chapters = [project.chapters[0]];
  for (const title of chapterTitles.slice(1)) {
    chapters.push(await harness.call('create_chapter', { projectId: project.id, title }));
  }
  await harness.page.goto(harness.url);
  await editableEditor(harness.page);
  return { harness, page: harness.page, projectId: project.id, chapterIds: chapters.map((chapter) => chapter.id) };
}

function editor(page) {
  return page.getByTestId('chapter-editor');
}

async function editableEditor(page) {
  await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
}

async function typeInEditor(page, text) {
  await editor(page).click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

async function chapterFile(harness, projectId, chapterId) {
  return harness.call('load_chapter', { projectId, chapterId });
}

async function wordCountOnDisk(harness, projectId, chapterId) {
  const project = await harness.call('open_project', { projectId });
  return project.chapters.find((chapter) => chapter.id === chapterId).word_count;
}

function chapterText(documentText) {
  if (documentText === '') return '';
  const blocks = JSON.parse(documentText).root.children;
  return blocks.map((block) => block.children.map((node) => node.text ?? '').join('')).join('\n\n');
}


test('typing then a pause writes the chapter file with its word count, and a reload shows it', async (t) => {
  const { harness, page, projectId, chapterIds } = await startWithProject(t);
  await typeInEditor(page, 'The train left at dawn.');

  const saved = await waitForValue(
    () => chapterFile(harness, projectId, chapterIds[0]),
    (text) => text !== '',
  );
  assert.equal(chapterText(saved), 'The train left at dawn.');
  // The editor's form: compact JSON, its keys in the editor's order.
  assert.match(saved, /^\{"root":\{"children":\[\{"children":\[\{"detail":0,"format":0,"mode":"normal","style":"","text":"The train left at dawn\.","type":"text","version":1\}\],"direction":(null|"ltr"),"format":"","indent":0,"type":"paragraph","version":1,"textFormat":0,"textStyle":""\}\],"direction":(null|"ltr"),"format":"","indent":0,"type":"root","version":1\}\}$/);
  assert.equal(await wordCountOnDisk(harness, projectId, chapterIds[0]), 5);

  await page.reload();
  await editableEditor(page);
  assert.equal(await editor(page).textContent(), 'The train left at dawn.');

  assert.deepEqual(harness.pageErrors, []);
  assert.deepEqual(harness.blockedRequests, []);
});

test('one save per pause: continuous typing sends nothing until it stops', async (t) => {
  const { harness, page } = await startWithProject(t);
  await editor(page).click();
  for (const word of ['one ', 'two ', 'three ', 'four ']) {
    await page.keyboard.type(word);
    await page.waitForTimeout(500);
  }
  assert.equal(harness.relayed.filter((call) => call.cmd === 'save_chapter').length, 0);
  await waitForValue(
    () => harness.relayed.filter((call) => call.cmd === 'save_chapter').length,
    (count) => count === 1,
  );
  await page.waitForTimeout(saveDelayMs + 500);
  assert.equal(harness.relayed.filter((call) => call.cmd === 'save_chapter').length, 1);
});

test('switching chapters within the pause saves each chapter to its own file', async (t) => {
  const { harness, page, projectId, chapterIds } = await startWithProject(t, ['Chapter 1', 'Chapter 2']);
  const [first, second] = chapterIds;

  await typeInEditor(page, 'Words of the first chapter');
  await page.locator(`[data-chapter-id="${second}"]`).click();
  await waitForValue(() => editor(page).textContent(), (text) => text === '');
  await editableEditor(page);
  await typeInEditor(page, 'Second');

  const firstFile = await waitForValue(() => chapterFile(harness, projectId, first), (text) => text !== '');
  const secondFile = await waitForValue(() => chapterFile(harness, projectId, second), (text) => text !== '');
  assert.equal(chapterText(firstFile), 'Words of the first chapter');
  assert.equal(chapterText(secondFile), 'Second');
  await waitForValue(() => wordCountOnDisk(harness, projectId, first), (count) => count === 5);
  await waitForValue(() => wordCountOnDisk(harness, projectId, second), (count) => count === 1);

  // Back to the first chapter: its own text, and the sidebar's count.
  await page.locator(`[data-chapter-id="${first}"]`).click();
  await waitForValue(() => editor(page).textContent(), (text) => text === 'Words of the first chapter');
  assert.match(await page.locator(`[data-chapter-id="${first}"]`).textContent(), /5w/);
});

test('a slow load never saves under the chapter being loaded', async (t) => {
  const { harness, page, projectId, chapterIds } = await startWithProject(t, ['Chapter 1', 'Chapter 2']);
  const [first, second] = chapterIds;
  await harness.call('save_chapter', {
    projectId,
    chapterId: second,
    content: '{"root":{"children":[{"children":[{"detail":0,"format":0,"mode":"normal","style":"","text":"Kept","type":"text","version":1}],"direction":"ltr","format":"","indent":0,"type":"paragraph","version":1,"textFormat":0,"textStyle":""}],"direction":"ltr","format":"","indent":0,"type":"root","version":1}}',
    wordCount: 1,
  });
  const secondBefore = await chapterFile(harness, projectId, second);

  // Hold the second chapter's load back for longer than the save delay.
  let releaseLoad;
  const loadHeld = new Promise((resolve) => {
    releaseLoad = resolve;
  });
  await page.route('**/__penmar/call', async (route) => {
    const { cmd, args } = route.request().postDataJSON();
    if (cmd === 'load_chapter' && args.chapterId === second) await loadHeld;
    await route.fallback();
  });

  await typeInEditor(page, 'First chapter text');
  await page.locator(`[data-chapter-id="${second}"]`).click();
  // The first chapter's pending save still lands in the first chapter.
  await waitForValue(() => chapterFile(harness, projectId, first), (text) => chapterText(text) === 'First chapter text');
  // While the load is held, the editor takes no input.
  assert.equal(await editor(page).getAttribute('contenteditable'), 'false');
  await page.keyboard.type(' typed during the load');
  await page.waitForTimeout(saveDelayMs + 300);

  releaseLoad();
  await waitForValue(() => editor(page).textContent(), (text) => text === 'Kept');
  await page.waitForTimeout(saveDelayMs + 300);

  assert.equal(await chapterFile(harness, projectId, second), secondBefore);
  const savedIds = harness.relayed.filter((call) => call.cmd === 'save_chapter').map((call) => call.args.chapterId);
  assert.deepEqual(savedIds, [first]);
  assert.equal(chapterText(await chapterFile(harness, projectId, first)), 'First chapter text');
});

test('the window can flush the pending save before it closes', async (t) => {
  const { harness, page, projectId, chapterIds } = await startWithProject(t);
  await typeInEditor(page, 'Last words before closing');
  // Asked at once, well inside the save delay.
  await page.evaluate(() => window.__penmarBeforeClose());
  assert.equal(chapterText(await chapterFile(harness, projectId, chapterIds[0])), 'Last words before closing');
});

test('sprint: F11, a goal, progress as autosave counts the words, Escape', async (t) => {
  const { page } = await startWithProject(t);
  await typeInEditor(page, 'Already here.');
  await page.waitForTimeout(saveDelayMs + 500);

  await page.keyboard.press('F11');
  const goal = page.getByLabel('Word count goal');
  await goal.waitFor();
  assert.equal(await goal.inputValue(), '500');
  await goal.fill('4');
  await page.getByRole('button', { name: 'Start Sprint' }).click();
  const count = page.getByTestId('sprint-count');
  assert.equal(await count.textContent(), '0 / 4 words');
  assert.equal(await page.locator('#tut-sidebar').isVisible(), false);

  await typeInEditor(page, ' Two more');
  await waitForValue(() => count.textContent(), (text) => text === '2 / 4 words');
  await typeInEditor(page, ' and two');
  await waitForValue(() => count.textContent(), (text) => text === 'Goal reached! Keep going…');

  await page.keyboard.press('Escape');
  await page.getByTestId('sprint-mode').waitFor({ state: 'detached' });
  assert.equal(await page.locator('#tut-sidebar').isVisible(), true);
});

test('the music player keeps its volume and tab across a reload, and its video frame only loads a checked id', async (t) => {
  const { harness, page } = await startWithProject(t);
  const toggle = page.getByRole('button', { name: 'Toggle music player' });
  await toggle.click();
  await page.getByLabel('Volume').fill('0.8');
  await page.getByRole('button', { name: 'YouTube' }).click();
  const field = page.getByPlaceholder('Paste YouTube URL or video ID…');
  await field.fill('https://www.youtube.com/watch?list=x&v=jfKfPfyJRdk"><script>');
  await field.press('Enter');
  const frame = page.getByTitle('YouTube music player');
  assert.equal(
    await frame.getAttribute('src'),
    'https://www.youtube.com/embed/jfKfPfyJRdk?autoplay=1&loop=1&playlist=jfKfPfyJRdk&rel=0&modestbranding=1',
  );
  // The test browser reaches nothing beyond this machine; the frame's request is the only one refused.
  await waitForValue(
    () => harness.blockedRequests,
    (blocked) => blocked.length > 0,
  );
  assert.ok(harness.blockedRequests.every((url) => url.startsWith('https://www.youtube.com/embed/jfKfPfyJRdk?')));

  assert.equal(
    await page.evaluate(() => localStorage.getItem('penmar-music')),
    '{"state":{"volume":0.8,"source":"youtube"},"version":0}',
  );
  await page.reload();
  await editableEditor(page);
  await page.getByRole('button', { name: 'Toggle music player' }).click();
  assert.equal(await page.getByRole('button', { name: 'YouTube' }).getAttribute('aria-pressed'), 'true');
  // The video itself is not kept.
  assert.equal(await page.getByTitle('YouTube music player').count(), 0);
  await page.getByRole('button', { name: 'Local file' }).click();
  assert.equal(await page.getByText('80%').count(), 1);
});
