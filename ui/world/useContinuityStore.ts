// The continuity check's findings and progress. Shared by every project and
// kept for the page's life: findings stay until the next check starts.

import { create } from 'zustand';

// One finding: whatever the AI service wrote for it (by the prompt
// entityName, fact, contradiction and severity), with the chapter added.
export interface Contradiction {
  entityName?: unknown;
  fact?: unknown;
  contradiction?: unknown;
  severity?: unknown;
  chapterId: string;
  chapterTitle: string;
  [key: string]: unknown;
}

interface ContinuityState {
  contradictions: Contradiction[];
  isChecking: boolean;
  progress: string;
  // Local time of day at which the last check finished.
  lastChecked: string | null;

  setChecking(checking: boolean): void;
  setProgress(progress: string): void;
  setResults(contradictions: Contradiction[]): void;
  setLastChecked(time: string): void;
}

export const useContinuityStore = create<ContinuityState>()((set) => ({
  contradictions: [],
  isChecking: false,
  progress: '',
  lastChecked: null,

  setChecking: (checking) => set({ isChecking: checking }),
  setProgress: (progress) => set({ progress }),
  setResults: (contradictions) => set({ contradictions }),
  setLastChecked: (time) => set({ lastChecked: time }),
}));

export const severityOrder = ['high', 'medium', 'low'] as const;
export type Severity = (typeof severityOrder)[number];

// The findings shown: high first, then medium, then low, each group in the
// order found. A finding of any other severity is kept but not shown.
export function visibleFindings(contradictions: readonly Contradiction[]): Array<Contradiction & { severity: Severity }> {
  return severityOrder.flatMap((severity) =>
    contradictions.filter((finding): finding is Contradiction & { severity: Severity } => finding.severity === severity),
  );
}
