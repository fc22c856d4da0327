// A long chapter with the story world's names marked, in the real window: autosave reads it in
// slices after the pause, and what reaches the file is the editor's own document byte for byte.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chapterDocument } from '../../bench/manuscript.mjs';
import { eventually } from '../e2e/projectFiles.mjs';
import { hostAnswer, openStudio, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 180000;
const editor = '[data-testid="chapter-editor"]';
const words = 12_400;

test('in the window, a typed sentence in a chapter of 12,400 words with names is saved whole', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  const project = hostAnswer(folders, 'create_project', { title: 'The Lantern Keeper', genre: 'Novel' }).ok;
  const chapterId = project.chapters[0].id;
  const cast = [
    ['Mara', 'character'],
    ['Teodor', 'character'],
    ['Ilse Brandt', 'character'],
    ['Kestrel Bay', 'location'],
    ['the Guild', 'organization'],
    ['Żelazna Street', 'location'],
  ];
  hostAnswer(folders, 'merge_worldbuilding', {
    projectId: project.id,
    newEntities: cast.map(([name, entity_type]) => ({ name, entity_type, description: 'Of the story world.' })),
    newRelationships: [],
  });
  hostAnswer(folders, 'save_chapter', { projectId: project.id, chapterId, content: chapterDocument(words, 7), wordCount: words });

  const studio = await openStudio(t, folders);
  await skipTour(studio);
  await studio.waitFor(
    `return document.querySelector('${editor}').isContentEditable && document.querySelectorAll('${editor} p').length > 100`,
    'the long chapter to open',
    30000,
  );
  const marked = await studio.run(`return document.querySelectorAll('${editor} [data-lexical-decorator]').length`);
  assert.ok(marked > 300, `the names are marked (${marked})`);

  await studio.click(editor);
  await studio.pressKeys(['Control', 'End']);
  await studio.typeKeys(' The lamp went out.');

  const stored = () => hostAnswer(folders, 'load_chapter', { projectId: project.id, chapterId }).ok;
  await eventually(() => assert.ok(stored().includes('The lamp went out.')), { timeoutMs: 30000, intervalMs: 250 });
  // The whole document as the editor holds it, through its own serialisation, is what was saved.
  const held = await studio.run(
    `return JSON.stringify(document.querySelector('${editor}').__lexicalEditor.getEditorState().toJSON())`,
  );
  assert.equal(stored(), held);
  const listed = hostAnswer(folders, 'list_projects').ok.find((candidate) => candidate.id === project.id);
  assert.equal(listed.chapters[0].word_count, words + 4);
});
