import type { HistoryState } from '@lexical/history';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { useEffect } from 'react';

import { registerWriterHistory } from '../writerHistory';

// Undo and redo of the writer's own steps (writerHistory.ts).
export default function WriterHistoryPlugin({ delay, historyState }: { delay: number; historyState: HistoryState }) {
  const [editor] = useLexicalComposerContext();
  useEffect(() => registerWriterHistory(editor, historyState, delay), [editor, historyState, delay]);
  return null;
}
