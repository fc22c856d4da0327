import { afterEach, describe, expect, it } from 'vitest';

import { flushOpenChapter, provideOpenChapterAccess, withOpenChapterSaved } from './openChapterSync';

// A stand-in for the chapter editor that writes down what it is asked to do.
function fakeEditor({ flushFails = false } = {}) {
  const steps: string[] = [];
  const withdraw = provideOpenChapterAccess({
    async flush() {
      steps.push('flush');
      if (flushFails) throw 'Disk full';
    },
    async reload() {
      steps.push('reload');
    },
    lock() {
      steps.push('lock');
      return () => steps.push('unlock');
    },
  });
  return { steps, withdraw };
}

let withdraw: (() => void) | null = null;

afterEach(() => {
  withdraw?.();
  withdraw = null;
});

describe('withOpenChapterSaved', () => {
  it('saves, writes, reads the chapter again and lets the writer type again, in that order', async () => {
    const editor = fakeEditor();
    withdraw = editor.withdraw;
    const result = await withOpenChapterSaved(async () => {
      editor.steps.push('work');
      return 7;
    });
    expect(result).toBe(7);
    expect(editor.steps).toEqual(['lock', 'flush', 'work', 'reload', 'unlock']);
  });

  it('does not write when the open chapter could not be saved, and keeps the editor as it is', async () => {
    const editor = fakeEditor({ flushFails: true });
    withdraw = editor.withdraw;
    let worked = false;
    await expect(
      withOpenChapterSaved(async () => {
        worked = true;
      }),
    ).rejects.toBe('Disk full');
    expect(worked).toBe(false);
    expect(editor.steps).toEqual(['lock', 'flush', 'unlock']);
  });

  it('reads the chapter again after a write that failed halfway', async () => {
    const editor = fakeEditor();
    withdraw = editor.withdraw;
    await expect(
      withOpenChapterSaved(async () => {
        editor.steps.push('work');
        throw 'Permission denied';
      }),
    ).rejects.toBe('Permission denied');
    expect(editor.steps).toEqual(['lock', 'flush', 'work', 'reload', 'unlock']);
  });

  it('just writes when no editor is mounted', async () => {
    const editor = fakeEditor();
    editor.withdraw();
    expect(await withOpenChapterSaved(async () => 'done')).toBe('done');
    await flushOpenChapter();
    expect(editor.steps).toEqual([]);
  });
});

describe('flushOpenChapter', () => {
  it('saves without locking or reading again', async () => {
    const editor = fakeEditor();
    withdraw = editor.withdraw;
    await flushOpenChapter();
    expect(editor.steps).toEqual(['flush']);
  });

  it('a withdrawn access of an earlier editor does not remove the current one', async () => {
    const earlier = fakeEditor();
    const current = fakeEditor();
    withdraw = current.withdraw;
    earlier.withdraw();
    await flushOpenChapter();
    expect(earlier.steps).toEqual([]);
    expect(current.steps).toEqual(['flush']);
  });
});
