// Reading the page's own per-project records (style.json, preferences.json,
// chat_memory.json), which the native side stores and returns verbatim.

import { invoke } from '../shell/bridge';

// null, an empty text, a failed command and text that is not JSON all read
// as "none": a damaged record must never keep a project from opening.
export async function loadRecordJson(command: string, projectId: string): Promise<unknown> {
  try {
    const text = await invoke(command, { projectId });
    if (typeof text !== 'string' || text === '') return null;
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
