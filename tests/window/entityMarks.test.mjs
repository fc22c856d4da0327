// Marked names in a long chapter, in the real window: the names the world extraction finds are
// marked to the chapter's last paragraph, and the pointer over any of them shows its card, below
// the name, until it moves away.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startDoubleForPage, plainAnswer } from '../doubles/ai-proxy.mjs';
import { editorSelector } from './chapterEditor.mjs';
import { openStudio, projectWithChapter, saveArtifact, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 180000;

// 150 paragraphs of about 80 words, each naming one of the two entities once.
const filler = 'the tide turned grey over the harbour wall and the gulls fell silent while the lanterns burned low';
const paragraphs = Array.from({ length: 150 }, (_, index) => {
  const name = index % 2 === 0 ? 'Mara' : 'Saltgate';
  return `${index + 1}. ${filler} ${filler} ${name} ${filler} ${filler} ${filler}.`;
});
const world = [
  { type: 'character', name: 'Mara', description: 'A smuggler from the north coast.' },
  { type: 'location', name: 'Saltgate', description: 'A harbour town under the cliffs.' },
];

const marksScript = `return [...document.querySelectorAll('${editorSelector} [data-testid="entity-mark"]')].map((mark) => mark.textContent)`;

test('in the window, a long chapter has its names marked to the end, and each shows its card under the pointer', { timeout }, async (t) => {
  const ai = await startDoubleForPage(t);
  // The extraction at the first pause after the chapter opens finds the two names.
  ai.enqueue('extract', plainAnswer(JSON.stringify({ entities: world, relationships: [] })));
  const folders = await temporaryFolders(t);
  projectWithChapter(folders, ...paragraphs);
  const studio = await openStudio(t, folders);
  await skipTour(studio, 60000);

  await studio.waitFor(`return (${marksScript.replace(/^return /, '')}).length === ${paragraphs.length}`, 'every paragraph with its name marked', 60000);
  const marks = await studio.run(marksScript);
  assert.deepEqual(marks, paragraphs.map((_, index) => (index % 2 === 0 ? 'Mara' : 'Saltgate')));
  // Marking divides the text into marks and runs; the words stay as they were.
  assert.deepEqual(
    await studio.run(`return [...document.querySelectorAll('${editorSelector} p')].map((p) => p.textContent)`),
    paragraphs,
  );

  // The name in the last paragraph, scrolled into view, under the pointer.
  const lastMark = `[...document.querySelectorAll('${editorSelector} [data-testid="entity-mark"]')].at(-1)`;
  const box = await studio.run(`const mark = ${lastMark}; mark.scrollIntoView({ block: 'center' }); return mark.getBoundingClientRect().toJSON()`);
  await studio.perform([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', duration: 0, x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) }],
    },
  ]);
  await studio.waitFor(`return document.querySelector('[data-testid="entity-card"]')`, 'the card of the name under the pointer');
  await saveArtifact(studio, 'entity-card-long-chapter.png');
  const card = await studio.run(
    `const card = document.querySelector('[data-testid="entity-card"]');
     return { text: [...card.children].map((line) => line.textContent), top: card.getBoundingClientRect().top, markBottom: ${lastMark}.getBoundingClientRect().bottom }`,
  );
  assert.deepEqual(card.text, ['location', 'Saltgate', 'A harbour town under the cliffs.']);
  assert.ok(Math.abs(card.top - (card.markBottom + 6)) < 1, JSON.stringify(card));

  await studio.perform([
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, x: 5, y: 5 }] },
  ]);
  await studio.waitFor(`return !document.querySelector('[data-testid="entity-card"]')`, 'the card gone with the pointer');
  assert.deepEqual(ai.rejections, []);
});
