import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { HostError, startHarness } from './harness.mjs';

test('a project created through the host is listed, opened and keeps its chapter', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { call } = harness;

  const created = await call('create_project', { title: 'Die Brücke', genre: 'Literary' });
  assert.equal(created.title, 'Die Brücke');
  assert.equal(created.chapters.length, 1);
  assert.deepEqual(Object.keys(created), ['id', 'title', 'genre', 'created_at', 'updated_at', 'chapters']);

  const listed = await call('list_projects');
  assert.deepEqual(listed, [created]);
  assert.deepEqual(await call('open_project', { projectId: created.id }), created);

  // A chapter saved in the editor's form comes back byte for byte and as plain text.
  const fixture = JSON.parse(
    await readFile(new URL('../fixtures/chapter_documents.json', import.meta.url), 'utf8'),
  );
  const sample = fixture.documents.find((entry) => entry.source === 'editor' && entry.plainText);
  const chapterId = created.chapters[0].id;
  assert.equal(
    await call('save_chapter', { projectId: created.id, chapterId, content: sample.document, wordCount: 3 }),
    null,
  );
  assert.equal(await call('load_chapter', { projectId: created.id, chapterId }), sample.document);
  assert.deepEqual(await call('load_all_chapters', { projectId: created.id }), [
    { id: chapterId, title: 'Chapter 1', text: sample.plainText },
  ]);

  const [saved] = await call('list_projects');
  assert.equal(saved.chapters[0].word_count, 3);

  await assert.rejects(call('open_project', { projectId: '../escape' }), (error) => {
    assert.ok(error instanceof HostError);
    assert.equal(error.message, 'Invalid id: not a plain file name');
    return true;
  });
});
