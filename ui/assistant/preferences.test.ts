import { afterEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { buildPreferenceHints, defaultPreferences, savePreferences, type AuthorPreferences } from './preferences';
import { fakeCommands } from './testSupport';

afterEach(() => {
  vi.useRealTimers();
  setTransport(null);
});

const preferences = (change: Partial<AuthorPreferences>): AuthorPreferences => ({ ...defaultPreferences(), ...change });

describe('buildPreferenceHints', () => {
  it.each<[string, Partial<AuthorPreferences>, string]>([
    ['nothing for fresh preferences', {}, ''],
    ['the first of equal counts', { inline_uses: { Rewrite: 3, Shorten: 3 } }, 'favors "Rewrite" edits'],
    ['the highest count', { inline_uses: { Rewrite: 3, Custom: 7 } }, 'favors "Custom" edits'],
    ['nothing under three uses', { inline_uses: { Rewrite: 2 } }, ''],
    ['shortening for 2 kept and 3 cancelled', { ghost_write_keeps: 2, ghost_write_cancels: 3 }, 'tends to shorten AI-written content'],
    ['nothing for 3 kept and 2 cancelled', { ghost_write_keeps: 3, ghost_write_cancels: 2 }, ''],
    ['nothing for a total under 5', { ghost_write_keeps: 1, ghost_write_cancels: 3 }, ''],
    ['the darker paths for [2, 1, 0]', { brainstorm_picks: [2, 1, 0] }, 'consistently picks darker/more conflicted story paths'],
    ['the lighter paths for [0, 1, 3]', { brainstorm_picks: [0, 1, 3] }, 'consistently picks lighter/more hopeful story paths'],
    ['the balanced paths for [0, 4, 1]', { brainstorm_picks: [0, 4, 1] }, 'consistently picks balanced story paths'],
    ['nothing for [1, 1, 1]', { brainstorm_picks: [1, 1, 1] }, ''],
    ['nothing for [2, 2, 0]', { brainstorm_picks: [2, 2, 0] }, ''],
    ['nothing for fewer than three picks', { brainstorm_picks: [2, 0, 0] }, ''],
    [
      'all three joined by "; "',
      { inline_uses: { Improve: 5 }, ghost_write_keeps: 0, ghost_write_cancels: 5, brainstorm_picks: [3, 0, 0] },
      'favors "Improve" edits; tends to shorten AI-written content; consistently picks darker/more conflicted story paths',
    ],
  ])('gives %s', (_, change, expected) => {
    expect(buildPreferenceHints(preferences(change))).toBe(expected);
  });

  it('reads a hand-edited record with missing counts as having none', () => {
    expect(buildPreferenceHints({ updated_at: 'x' } as unknown as AuthorPreferences)).toBe('');
  });
});

describe('savePreferences', () => {
  it('stores the record with the time of the save, leaving the given record as it was', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-05-02T10:00:00.000Z'));
    const calls = fakeCommands({ save_preferences: () => null });
    const record = preferences({ inline_uses: { Rewrite: 1 }, updated_at: '2020-01-01T00:00:00.000Z' });

    await savePreferences('p1', record);

    const stored = { ...record, updated_at: '2026-05-02T10:00:00.000Z' };
    expect(calls).toEqual([{ cmd: 'save_preferences', args: { projectId: 'p1', prefsJson: JSON.stringify(stored, null, 2) } }]);
    expect(record.updated_at).toBe('2020-01-01T00:00:00.000Z');
  });

  it('never fails', async () => {
    fakeCommands({ save_preferences: () => { throw 'Disk full'; } });
    await expect(savePreferences('p1', defaultPreferences())).resolves.toBeUndefined();
  });
});
