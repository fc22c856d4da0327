// The manuscript-wide tools in Chromium against the real replace and export
// commands (and the AI proxy double): what they change reaches the chapter
// files and the open editor, and what they export is a valid file.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { plainAnswer, startDoubleForPage } from '../doubles/ai-proxy.mjs';
import { startHarness } from './harness.mjs';
import { chapterDocument, eventually } from './projectFiles.mjs';
import { facilityCalls, fakeShellFacilities } from './shellFacilities.mjs';

const run = promisify(execFile);
const saveDelayMs = 1500;


// The text of a stored chapter, paragraphs joined by blank lines.
function storedText(documentText) {
  if (documentText === '') return '';
  return JSON.parse(documentText)
    .root.children.map((block) => block.children.map((node) => node.text ?? '').join(''))
    .join('\n\n');
}

// A project whose chapters hold the given texts, opened in the page with its
// first chapter in the editor.
async function startWithProject(t, title, texts) {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  // The opener's reveal belongs to the desktop program; here it is answered
  // and written down in the page.
  await fakeShellFacilities(harness.context);
  const project = await harness.call('create_project', { title, genre: 'Novel' });
  const chapterIds = [project.chapters[0].id];
  for (let index = 1; index < texts.length; index += 1) {
    chapterIds.push((await harness.call('create_chapter', { projectId: project.id, title: `Chapter ${index + 1}` })).id);
  }
  for (const [index, text] of texts.entries()) {
    await harness.call('save_chapter', {
      projectId: project.id,
      chapterId: chapterIds[index],
      content: chapterDocument(text),
      wordCount: text.split(/\s+/).length,
    });
  }
  await harness.page.goto(harness.url);
  await editableEditor(harness.page);
  await eventually(async () => assert.equal(await editorText(harness.page), texts[0]));
  return { harness, page: harness.page, projectId: project.id, chapterIds };
}

async function editableEditor(page) {
  await page.locator('[data-testid="chapter-editor"][contenteditable="true"]').waitFor();
}

function editorText(page) {
  return page.getByTestId('chapter-editor').textContent();
}

async function fileText(harness, projectId, chapterId) {
  return storedText(await harness.call('load_chapter', { projectId, chapterId }));
}

function assertQuiet(harness) {
  assert.deepEqual(harness.pageErrors, [], 'the page threw');
  assert.deepEqual(harness.blockedRequests, [], 'the page reached beyond this machine');
}

test('Find & Replace previews and replaces across chapters, and the open chapter shows the new text for good', async (t) => {
  const { harness, page, projectId, chapterIds } = await startWithProject(t, 'Night Train', [
    'Marcus parked the AMG. The AMG gleamed.',
    'His AMG roared.',
  ]);

  // Words typed just before the replace are still waiting for their save.
  await page.getByTestId('chapter-editor').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' An AMG passed.');
  await page.getByTitle('Find & Replace (Ctrl+Shift+H)').click();
  const dialog = page.getByRole('dialog', { name: 'Find & Replace' });
  await dialog.getByPlaceholder('Search across all chapters…').fill('AMG');
  await dialog.getByPlaceholder('Search across all chapters…').press('Enter');
  await dialog.getByText('4 matches across 2 chapters').waitFor();
  assert.deepEqual(await dialog.locator('li').allTextContents(), ['Chapter 13×', 'Chapter 21×']);

  await dialog.getByPlaceholder('Replacement text (leave empty to delete)…').fill('BMW');
  await dialog.getByRole('button', { name: 'Replace All' }).click();
  await dialog.getByText('Replaced 4 occurrences across 2 chapters.').waitFor();
  assert.equal(await dialog.getByTestId('replace-preview').count(), 0);

  assert.equal(await fileText(harness, projectId, chapterIds[0]), 'Marcus parked the BMW. The BMW gleamed. An BMW passed.');
  assert.equal(await fileText(harness, projectId, chapterIds[1]), 'His BMW roared.');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await eventually(async () => assert.equal(await editorText(page), 'Marcus parked the BMW. The BMW gleamed. An BMW passed.'));

  // The writer goes on typing; the save that follows keeps the replacement.
  await editableEditor(page);
  await page.getByTestId('chapter-editor').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' Fin.');
  await eventually(
    async () => assert.equal(await fileText(harness, projectId, chapterIds[0]), 'Marcus parked the BMW. The BMW gleamed. An BMW passed. Fin.'),
    { timeoutMs: saveDelayMs * 4 },
  );
  assertQuiet(harness);
});

// Each format goes through its own validator, which also reads the text back.
const validators = {
  async epub(path) {
    let result = await run('epubcheck', [path]).catch((error) => error);
    if (!String(result.stdout ?? '').includes('EPUBCheck')) {
      result = await run('java', ['-jar', '/usr/share/java/epubcheck.jar', path]).catch((error) => error);
    }
    assert.equal(result.code ?? 0, 0, `epubcheck refused the file:\n${result.stdout}\n${result.stderr}`);
    const { stdout } = await run('pandoc', ['-f', 'epub', '-t', 'plain', '--wrap=none', path]);
    return stdout;
  },
  async docx(path) {
    const { stdout } = await run('pandoc', ['-f', 'docx', '-t', 'plain', '--wrap=none', path]);
    return stdout;
  },
  async pdf(path) {
    await run('qpdf', ['--check', path]);
    const { stdout } = await run('pdftotext', ['-enc', 'UTF-8', path, '-']);
    return stdout;
  },
};

test('the export dialog writes each format to the export folder, and shows it in the folder', async (t) => {
  const { harness, page } = await startWithProject(t, 'The Salt Road', ['Mara came ashore at dawn.', 'The storm broke.']);
  for (const [format, label] of [
    ['epub', 'EPUB'],
    ['docx', 'DOCX'],
    ['pdf', 'PDF'],
  ]) {
    await page.getByTitle(/^Export/).click();
    const dialog = page.getByRole('dialog', { name: 'Export Manuscript' });
    await dialog.getByRole('button', { name: new RegExp(`^${label}`) }).click();
    await dialog.getByLabel('Author').fill('  Ann Lee ');
    await dialog.getByRole('button', { name: `Export ${label}` }).click();
    await dialog.getByText('Export complete!').waitFor();

    const path = await dialog.locator('[data-testid="export-result"] .font-mono').textContent();
    assert.equal(path, join(harness.home, 'Penmar Exports', `The Salt Road.${format}`));
    assert.ok(existsSync(path), `${path} exists`);
    const text = await validators[format](path);
    assert.match(text, /Mara came ashore at dawn\./);
    assert.match(text, /The storm broke\./);

    await dialog.getByRole('button', { name: 'Show in folder' }).click();
    await eventually(async () =>
      assert.deepEqual((await facilityCalls(page, 'plugin:opener|reveal_item_in_dir')).at(-1), { paths: [path] }),
    );
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
  assert.equal((await facilityCalls(page, 'plugin:opener|reveal_item_in_dir')).length, 3);
  assertQuiet(harness);
});

test('the export dialog shows the error of the command as it is', async (t) => {
  const { harness, page } = await startWithProject(t, 'The Salt Road', ['Mara came ashore.']);
  // A file where the export folder should be makes the folder impossible.
  await writeFile(join(harness.home, 'Penmar Exports'), 'not a folder');

  await page.getByTitle(/^Export/).click();
  const dialog = page.getByRole('dialog', { name: 'Export Manuscript' });
  await dialog.getByRole('button', { name: 'Export EPUB' }).click();
  const alert = dialog.getByRole('alert');
  await alert.waitFor();
  const shown = await alert.textContent();
  const answered = harness.relayed.find((call) => call.cmd === 'export_project').answer;
  assert.equal(shown, answered.err);
  assert.notEqual(shown, '');
  assertQuiet(harness);
});

test('AI Global Change applies the two changes the writer keeps, in every chapter', async (t) => {
  const ai = await startDoubleForPage(t);
  const { harness, page, projectId, chapterIds } = await startWithProject(t, 'Night Train', [
    'Marcus parked the AMG in Meridian City.',
    'The AMG was silver.',
  ]);
  const changes = (...pairs) => plainAnswer(JSON.stringify({ changes: pairs.map(([find, replace]) => ({ find, replace })) }));
  ai.enqueue(
    'extract',
    changes(['the AMG', 'the BMW M5'], ['Meridian City', 'New Meridian']),
    // A fenced answer proposing a phrase seen before and one the writer drops.
    plainAnswer(`\`\`\`json\n${JSON.stringify({ changes: [{ find: 'the AMG', replace: 'the Porsche' }, { find: 'silver', replace: 'black' }] })}\n\`\`\``),
  );

  await page.getByTitle(/^AI Global Change/).click();
  const dialog = page.getByRole('dialog', { name: 'AI Global Change' });
  await dialog.getByLabel('What should change?').fill('Marcus drives a BMW M5 in New Meridian.');
  await dialog.getByRole('button', { name: 'Scan Manuscript' }).click();
  await dialog.getByText('to change across the manuscript.', { exact: false }).waitFor();
  assert.deepEqual(await dialog.getByTestId('global-change-row').allTextContents(), [
    'the AMG→the BMW M5',
    'Meridian City→New Meridian',
    'silver→black',
  ]);
  await dialog.getByTestId('global-change-row').nth(2).click();
  await dialog.getByRole('button', { name: 'Apply 2 Changes' }).click();
  await dialog.getByText('Changes applied').waitFor();
  assert.deepEqual(await dialog.getByTestId('global-change-done').locator('p:not([aria-hidden])').allTextContents(), [
    'Changes applied',
    '2 phrases replaced throughout the manuscript.',
    'Reload any open chapters to see the updated text.',
  ]);

  assert.equal(await fileText(harness, projectId, chapterIds[0]), 'Marcus parked the BMW M5 in New Meridian.');
  // Without regard to case: "The AMG" at the start of the sentence too.
  assert.equal(await fileText(harness, projectId, chapterIds[1]), 'the BMW M5 was silver.');
  await eventually(async () => assert.equal(await editorText(page), 'Marcus parked the BMW M5 in New Meridian.'));

  assert.deepEqual(
    ai.requests.map((request) => [request.task, request.body.stream, request.body.messages[1].content.split('\n')[4]]),
    [
      ['extract', false, 'Marcus parked the AMG in Meridian City.'],
      ['extract', false, 'The AMG was silver.'],
    ],
  );
  assert.deepEqual(
    harness.relayed.filter((call) => call.cmd === 'global_replace').map((call) => [call.args.find, call.args.caseSensitive]),
    [
      ['the AMG', false],
      ['Meridian City', false],
    ],
  );
  assert.deepEqual(ai.rejections, []);
  assert.deepEqual(ai.problems, []);
  assertQuiet(harness);
});
