import type { LexicalEditor } from 'lexical';

// The AI runs under way in each editor at this moment, each by its cancel
// function, from the writer's click (before the run has its Story Bible
// passages) to the run's end. A run's text is whole or absent: until a run
// has ended, what the editor holds is no state of the chapter that may be
// saved (autosave keeps the chapter as it was before the run, also when the
// window closes), and whatever takes the chapter away from the editor
// (opening another chapter or project, a rewrite of the chapter files) first
// cancels the runs, which puts the chapter back as it was before them. A
// load cancels them again just before it replaces the editor's content, so
// that no run outlives the chapter it began in.
const runsByEditor = new WeakMap<LexicalEditor, Set<() => void>>();

// Records a run as streaming into `editor`; the returned function records
// that it no longer does.
export function startStreaming(editor: LexicalEditor, cancel: () => void): () => void {
  let runs = runsByEditor.get(editor);
  if (!runs) {
    runs = new Set();
    runsByEditor.set(editor, runs);
  }
  const entry = () => cancel();
  runs.add(entry);
  return () => {
    runsByEditor.get(editor)?.delete(entry);
  };
}

export function isStreaming(editor: LexicalEditor): boolean {
  return (runsByEditor.get(editor)?.size ?? 0) > 0;
}

// Cancels every run streaming into `editor`, the latest first, so that each
// puts back the state from before it and the earliest run's state is what
// the editor holds in the end.
export function cancelStreaming(editor: LexicalEditor): void {
  const runs = [...(runsByEditor.get(editor) ?? [])].reverse();
  for (const cancel of runs) cancel();
}
