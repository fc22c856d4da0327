import { describe, expect, it } from 'vitest';

import { CloudBackup, type BackupStorage } from './cloudBackup';

// Records what reaches the hosted storage, the way its client would send it.
function fakeStorage(answer: { error: unknown } = { error: null }) {
  const uploads: Array<{ bucket: string; path: string; body: string; type: string; options: unknown }> = [];
  const storage: BackupStorage = {
    from: (bucket) => ({
      upload: async (path, body, options) => {
        uploads.push({ bucket, path, body: await body.text(), type: body.type, options });
        return answer;
      },
    }),
  };
  return { storage, uploads };
}

const content = '{"root":{"children":[],"direction":null,"format":"","indent":0,"type":"root","version":1}}';

describe('CloudBackup', () => {
  it('replaces the chapter object under the user, the project and the chapter with the saved text', async () => {
    const { storage, uploads } = fakeStorage();
    await CloudBackup({ id: 'user-1' }, 'project-9', 'chapter-3', content, storage);
    expect(uploads).toEqual([
      {
        bucket: 'penmar-backups',
        path: 'user-1/project-9/chapter-3.lexical',
        body: content,
        type: 'application/json',
        options: { contentType: 'application/json', upsert: true },
      },
    ]);
  });

  it('keeps the bytes of text outside ASCII as they are', async () => {
    const { storage, uploads } = fakeStorage();
    const text = '{"root":{"children":[{"text":"Łódź — 日本語 😀"}]}}';
    await CloudBackup({ id: 'u' }, 'p', 'c', text, storage);
    expect(uploads[0].body).toBe(text);
  });

  it.each([
    ['the storage answers with an error', fakeStorage({ error: { message: 'Bucket not found' } }).storage, { message: 'Bucket not found' }],
    ['there is no storage client', null, new Error('No hosted storage client')],
  ])('fails when %s', async (_name, storage, expected) => {
    await expect(CloudBackup({ id: 'u' }, 'p', 'c', content, storage)).rejects.toEqual(expected);
  });
});
