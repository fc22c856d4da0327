import { createEditor } from 'lexical';
import { describe, expect, it } from 'vitest';

import { lockEditor } from './editorLock';

describe('lockEditor', () => {
  it('keeps the editor read-only until every lock is released, however the releases are ordered or repeated', () => {
    const editor = createEditor({ onError: (error) => { throw error; } });
    const loading = lockEditor(editor);
    const run = lockEditor(editor);
    expect(editor.isEditable()).toBe(false);

    loading();
    loading();
    expect(editor.isEditable()).toBe(false);

    run();
    expect(editor.isEditable()).toBe(true);
    run();
    expect(editor.isEditable()).toBe(true);

    const next = lockEditor(editor);
    expect(editor.isEditable()).toBe(false);
    next();
    expect(editor.isEditable()).toBe(true);
  });
});
