import { invoke } from '../shell/bridge';

// The voice profile as far as the frame reads it; the assistant owns the
// rest of the record.
export interface StyleProfile {
  word_count_at_analysis: number;
  [field: string]: unknown;
}

export type AuthorPreferences = Record<string, unknown>;

// A per-project record is optional: a project without one, a record that
// cannot be read and one that is not JSON all open the project without it.
async function loadRecord(command: string, projectId: string): Promise<unknown> {
  try {
    const text = await invoke(command, { projectId });
    if (typeof text !== 'string' || text === '') return null;
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export async function loadStyleProfile(projectId: string): Promise<StyleProfile | null> {
  return (await loadRecord('load_style_profile', projectId)) as StyleProfile | null;
}

export async function loadPreferences(projectId: string): Promise<AuthorPreferences | null> {
  return (await loadRecord('load_preferences', projectId)) as AuthorPreferences | null;
}
