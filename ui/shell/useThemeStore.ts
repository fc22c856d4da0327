import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';

export type Theme = 'dark' | 'light';

export const themeStorageKey = 'penmar-theme';

interface ThemeState {
  theme: Theme;
  toggleTheme: () => void;
  setTheme: (theme: Theme) => void;
}

// The style sheet switches every colour on this attribute, so no component
// needs theme logic of its own.
function showTheme(theme: string): void {
  document.documentElement.setAttribute('data-theme', theme);
}

export const useThemeStore = create<ThemeState>()(
  persist(
    (set, get) => ({
      theme: 'dark',
      toggleTheme: () => {
        const next: Theme = get().theme === 'dark' ? 'light' : 'dark';
        showTheme(next);
        set({ theme: next });
      },
      setTheme: (theme) => {
        showTheme(theme);
        set({ theme });
      },
    }),
    {
      name: themeStorageKey,
      storage: createJSONStorage(() => localStorage),
      partialize: (state) => ({ theme: state.theme }),
    },
  ),
);

// Runs once before the first render, so the page never shows a frame in the
// wrong colours. A record that cannot be read or parsed starts dark.
export function applyStoredTheme(): void {
  try {
    const stored = JSON.parse(localStorage.getItem(themeStorageKey) ?? 'null');
    showTheme(stored.state.theme ?? 'dark');
  } catch {
    showTheme('dark');
  }
}
