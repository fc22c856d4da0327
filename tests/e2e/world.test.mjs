import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';

const chromaUrl = process.env.PENMAR_CHROMA_URL;

test('a merged story world is stored, loaded back and merged again by name', async (t) => {
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  const { call } = harness;
  const project = await call('create_project', { title: 'World', genre: '' });
  const projectId = project.id;

  assert.deepEqual(await call('load_worldbuilding', { projectId }), { entities: [], relationships: [] });

  const merged = await call('merge_worldbuilding', {
    projectId,
    newEntities: [
      { entity_type: 'character', name: 'Mara', description: 'A smuggler.' },
      { entity_type: 'location', name: 'Port Vey', description: '' },
      { entity_type: 'character', name: 'Mara Venn', description: 'Captain of the Heron.' },
    ],
    newRelationships: [
      { source: 'MARA VENN', target: 'port vey', label: 'lives in' },
      { source: 'Port Vey', target: 'Mara Venn', label: 'Lives In' },
    ],
  });
  assert.deepEqual(
    merged.entities.map(({ entity_type, name, description, x, y }) => [entity_type, name, description, x, y]),
    [
      ['character', 'Mara Venn', 'Captain of the Heron.', 80, 80],
      ['location', 'Port Vey', '', 380, 80],
    ],
  );
  assert.equal(merged.relationships.length, 1);
  assert.equal(merged.relationships[0].source, merged.entities[0].id);
  assert.equal(merged.relationships[0].target, merged.entities[1].id);
  assert.deepEqual(await call('load_worldbuilding', { projectId }), merged);

  // A card moved on the board is saved whole and read back as saved.
  const moved = structuredClone(merged);
  moved.entities[1].x = 512.5;
  assert.equal(await call('save_worldbuilding', { projectId, data: moved }), null);
  assert.deepEqual(await call('load_worldbuilding', { projectId }), moved);
});

test(
  'the page indexes a chapter into the Story Bible and reads passages back',
  { skip: !chromaUrl && 'PENMAR_CHROMA_URL is not set, so no Chroma server was started for this run' },
  async (t) => {
    const harness = await startHarness();
    t.after(() => harness.close());
    const { page } = harness;
    await page.locator('header').waitFor();

    const words = Array.from({ length: 300 }, (_, i) => `word${i + 1}`).join('\n');
    const [health, indexed, queried] = await page.evaluate(
      async ([content, documentId]) => [
        await window.__penmarTransport('check_chroma_health', {}),
        await window.__penmarTransport('index_document', { payload: { document_id: documentId, content, chapter: 2 } }),
        await window.__penmarTransport('query_bible', { payload: { cursor_context: 'word1', n_results: 3 } }),
      ],
      [words, `e2e-${Date.now()}::chapter`],
    );
    assert.deepEqual(health, { ok: true });
    assert.deepEqual(indexed, { ok: { chunks_indexed: 3 } });
    assert.equal(queried.ok.passages.length, 3);
    assert.deepEqual(queried.ok.distances, [0, 0, 0]);
    assert.deepEqual(harness.pageErrors, []);
  },
);
