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
  // What was stored last. The store writes after every change, also when
  // what it keeps did not change (a flag it does not keep); writing the same
  // values again would serialise a queue of whole chapters once more.
  let stored: StorageValue<S> | null = null;
  return {
    ...storage,
    setItem(name: string, value: StorageValue<S>) {
      if (stored !== null && sameValue(stored, value)) return;
      try {
        localStorage.setItem(name, storedJson(value));
        refusing = false;
        stored = value;
      } catch (error) {
        if (!refusing) {
          console.warn(
            `${consoleTag} local storage refused to keep "${name}"; it stays in memory and is stored again at its next change:`,
            error,
          );
        }
        refusing = true;
        stored = null;
      }
    },
    removeItem(name: string) {
      stored = null;
      return storage.removeItem(name);
    },
  };
}

// Whether two stored values hold the very same values at the top level.
function sameValue<S>(a: StorageValue<S>, b: StorageValue<S>): boolean {
  if (a.version !== b.version) return false;
  const before = a.state as Record<string, unknown>;
  const after = b.state as Record<string, unknown>;
  const keys = Object.keys(after);
  return keys.length === Object.keys(before).length && keys.every((key) => Object.is(before[key], after[key]));
}

// The JSON of each object in a list of the state, kept with the object. The
// stores change their state by making new objects, never by changing one in
// place, so an object's JSON stays true; a queue of whole chapters is then
// serialised once per packet rather than once per packet at every change.
const itemJson = new WeakMap<object, string>();

function listItemJson(item: unknown): string {
  if (typeof item !== 'object' || item === null) return JSON.stringify(item) ?? 'null';
  let json = itemJson.get(item);
  if (json === undefined) {
    json = JSON.stringify(item);
    itemJson.set(item, json);
  }
  return json;
}

// The stored value as JSON.stringify writes it, the lists of the state
// put together from their items' kept JSON.
export function storedJson<S>(value: StorageValue<S>): string {
  const fields = Object.entries(value.state as Record<string, unknown>).flatMap(([key, item]) => {
    const json: string | undefined = Array.isArray(item) ? `[${item.map(listItemJson).join(',')}]` : JSON.stringify(item);
    return json === undefined ? [] : [`${JSON.stringify(key)}:${json}`];
  });
  const version = value.version === undefined ? '' : `,"version":${JSON.stringify(value.version)}`;
  return `{"state":{${fields.join(',')}}${version}}`;
}
