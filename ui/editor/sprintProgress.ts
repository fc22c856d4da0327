// The numbers of a writing sprint.

export const minGoal = 1;
export const maxGoal = 100000;

// The goal typed into the setup dialog, kept within 1..100000. An empty field
// counts as 0 and so gives 1; a fraction stays a fraction.
export function clampGoal(fieldText: string): number {
  const typed = fieldText.trim() === '' ? 0 : Number(fieldText);
  if (!Number.isFinite(typed)) return typed > 0 ? maxGoal : minGoal;
  return Math.min(maxGoal, Math.max(minGoal, typed));
}

export interface SprintProgress {
  // Words written since the sprint began; never below 0.
  written: number;
  // Share of the goal reached, 0 to 1.
  fraction: number;
  reached: boolean;
}

export function sprintProgress(currentWords: number, startWords: number, goal: number): SprintProgress {
  const written = Math.max(0, currentWords - startWords);
  const fraction = goal > 0 ? Math.min(1, written / goal) : 0;
  return { written, fraction, reached: fraction === 1 };
}
