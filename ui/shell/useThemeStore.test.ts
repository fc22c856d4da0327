import { afterEach, describe, expect, it, vi } from 'vitest';

// The store reads local storage when it is created, so each case loads a
// fresh copy of the module after setting up storage.
async function startPage(stored: string | null) {
  localStorage.clear();
  if (stored !== null) localStorage.setItem('penmar-theme', stored);
  document.documentElement.removeAttribute('data-theme');
  vi.resetModules();
  const module = await import('./useThemeStore');
  module.applyStoredTheme();
  return module.useThemeStore;
}

afterEach(() => localStorage.clear());

describe('the theme at page start', () => {
  it.each<[string, string | null, string]>([
    ['no stored item', null, 'dark'],
    ['an item that is not JSON', '{"state":', 'dark'],
    ['the JSON null', 'null', 'dark'],
    ['a record without a theme', '{"state":{},"version":0}', 'dark'],
    ['a record without a state', '{"version":0}', 'dark'],
    ['a stored light theme', '{"state":{"theme":"light"},"version":0}', 'light'],
    ['a stored dark theme', '{"state":{"theme":"dark"},"version":0}', 'dark'],
    ['a theme this page does not know', '{"state":{"theme":"sepia"},"version":0}', 'sepia'],
  ])('with %s', async (_, stored, expected) => {
    const useThemeStore = await startPage(stored);
    expect(document.documentElement.getAttribute('data-theme')).toBe(expected);
    expect(useThemeStore.getState().theme).toBe(expected);
  });
});

describe('toggleTheme', () => {
  it.each<[string, string | null, string, string]>([
    ['dark', null, 'light', '{"state":{"theme":"light"},"version":0}'],
    ['light', '{"state":{"theme":"light"},"version":0}', 'dark', '{"state":{"theme":"dark"},"version":0}'],
    ['an unknown theme', '{"state":{"theme":"sepia"},"version":0}', 'dark', '{"state":{"theme":"dark"},"version":0}'],
  ])('from %s shows and stores the next theme', async (_, stored, next, record) => {
    const useThemeStore = await startPage(stored);
    useThemeStore.getState().toggleTheme();
    expect(document.documentElement.getAttribute('data-theme')).toBe(next);
    expect(useThemeStore.getState().theme).toBe(next);
    expect(localStorage.getItem('penmar-theme')).toBe(record);
  });

  it('is read back by the next page start', async () => {
    (await startPage(null)).getState().toggleTheme();
    const stored = localStorage.getItem('penmar-theme');
    const useThemeStore = await startPage(stored);
    expect(useThemeStore.getState().theme).toBe('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});
