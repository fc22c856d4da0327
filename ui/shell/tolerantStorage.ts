// Persisted stores keep their state in the web view's local storage, which
// refuses a write once it is full (a QuotaExceededError). Zustand writes
// after the state in memory has already changed, so a refusal thrown from
// there would leave the state changed and the action that changed it stopped
// halfway. This storage takes the refusal instead: the state stays in memory
// and goes on working, the console says once that it is not stored, and the
// next change writes the whole state again, which stores it as soon as it
// fits.

import { createJSONStorage, type PersistStorage, type StorageValue } from 'zustand/middleware';

export function tolerantJsonStorage<S>(consoleTag: string): PersistStorage<S> | undefined {
  const storage = createJSONStorage<S>(() => localStorage);
  if (!storage) return undefined;

  let refusing = false;
  return {
    ...storage,
    setItem(name: string, value: StorageValue<S>) {
      try {
        void storage.setItem(name, value);
        refusing = false;
      } catch (error) {
        if (!refusing) {
          console.warn(
            `${consoleTag} local storage refused to keep "${name}"; it stays in memory and is stored again at its next change:`,
            error,
          );
        }
        refusing = true;
      }
    },
  };
}
