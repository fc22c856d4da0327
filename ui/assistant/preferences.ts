// How the author uses the AI tools, kept per project in preferences.json.
// The counts turn into short hints that the voice block passes to the AI.

import { invoke } from '../shell/bridge';
import { isObject, loadRecordJson } from './records';

export interface AuthorPreferences {
  inline_uses: Record<string, number>;
  ghost_write_keeps: number;
  ghost_write_cancels: number;
  brainstorm_picks: [number, number, number];
  updated_at: string;
}

export function defaultPreferences(): AuthorPreferences {
  return {
    inline_uses: {},
    ghost_write_keeps: 0,
    ghost_write_cancels: 0,
    brainstorm_picks: [0, 0, 0],
    updated_at: new Date().toISOString(),
  };
}

export async function loadPreferences(projectId: string): Promise<AuthorPreferences | null> {
  const parsed = await loadRecordJson('load_preferences', projectId);
  return isObject(parsed) ? (parsed as unknown as AuthorPreferences) : null;
}

// Never fails: losing one count is better than interrupting the writer.
export async function savePreferences(projectId: string, preferences: AuthorPreferences): Promise<void> {
  const stamped = { ...preferences, updated_at: new Date().toISOString() };
  try {
    await invoke('save_preferences', { projectId, prefsJson: JSON.stringify(stamped, null, 2) });
  } catch {
    // The store keeps the changed record for the rest of the visit.
  }
}

const pathLabels = ['darker/more conflicted', 'balanced', 'lighter/more hopeful'];

// A preferences file is the author's own and may have been edited by hand,
// so each count is read only where it has the expected shape.
function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

export function buildPreferenceHints(preferences: AuthorPreferences): string {
  const hints: string[] = [];

  const uses = isObject(preferences.inline_uses) ? Object.entries(preferences.inline_uses) : [];
  // Array.prototype.sort is stable, so equal counts keep the record's order.
  const ranked = uses.map(([label, uses]) => [label, count(uses)] as const).sort((a, b) => b[1] - a[1]);
  if (ranked.length > 0 && ranked[0][1] >= 3) hints.push(`favors "${ranked[0][0]}" edits`);

  const keeps = count(preferences.ghost_write_keeps);
  const cancels = count(preferences.ghost_write_cancels);
  const ghostTotal = keeps + cancels;
  if (ghostTotal >= 5 && cancels / ghostTotal > 0.5) hints.push('tends to shorten AI-written content');

  const picks = Array.isArray(preferences.brainstorm_picks) ? preferences.brainstorm_picks.slice(0, 3).map(count) : [];
  const pickTotal = picks.reduce((sum, value) => sum + value, 0);
  if (pickTotal >= 3) {
    let top = 0;
    picks.forEach((value, position) => {
      if (value > picks[top]) top = position;
    });
    if (picks[top] / pickTotal > 0.5) hints.push(`consistently picks ${pathLabels[top]} story paths`);
  }

  return hints.join('; ');
}
