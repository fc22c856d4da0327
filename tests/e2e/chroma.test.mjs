import assert from 'node:assert/strict';
import { test } from 'node:test';

const chromaUrl = process.env.PENMAR_CHROMA_URL;

test(
  'the Chroma server answers its heartbeat',
  { skip: !chromaUrl && 'PENMAR_CHROMA_URL is not set, so no Chroma server was started for this run' },
  async () => {
    const response = await fetch(new URL('/api/v2/heartbeat', chromaUrl), { signal: AbortSignal.timeout(10_000) });
    assert.equal(response.status, 200);
    const body = await response.json();
    const beats = Object.entries(body).filter(([key, value]) => /heartbeat/i.test(key) && Number.isFinite(value));
    assert.equal(beats.length, 1, `expected one heartbeat number in ${JSON.stringify(body)}`);
  },
);
