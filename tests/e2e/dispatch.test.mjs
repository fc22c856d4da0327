import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';

// Calls made from inside the page, through the same transport its bridge uses, reach the real
// dispatcher in the test host and come back verbatim.
test('the page receives the dispatcher refusals verbatim', async (t) => {
  const harness = await startHarness();
  t.after(() => harness.close());
  const { page } = harness;
  await page.locator('header').waitFor();

  const answers = await page.evaluate((calls) => Promise.all(calls.map(([cmd, args]) => window.__penmarTransport(cmd, args))), [
    ['loadChapter', {}],
    ['save_chapter', { projectId: 'p', chapterId: 'c', content: '{}', wordCount: '12' }],
    ['export_project', { opts: { project_id: 'p', chapter_ids: [], title: 't', format: 'epub' } }],
    ['load_chapter', { projectid: 'p', chapterId: 'c' }],
  ]);

  assert.deepEqual(answers, [
    { err: 'Command loadChapter not found' },
    { err: 'invalid args `wordCount` for command `save_chapter`: invalid type: string "12", expected u32' },
    { err: 'invalid args `opts` for command `export_project`: missing field `author`' },
    { err: 'invalid args `projectId` for command `load_chapter`: command load_chapter missing required key projectId' },
  ]);
});
