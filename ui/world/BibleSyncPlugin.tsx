import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { $getRoot, $getSelection, $isRangeSelection, type EditorState } from 'lexical';
import { useEffect } from 'react';

import { classifyUpdate } from '../editor/updateTags';
import { invoke } from '../shell/bridge';
import { useProjectStore } from '../shell/useProjectStore';
import { bibleExcerpt } from './bibleExcerpt';
import { useBibleContextStore, type BibleQueryResult } from './useBibleContextStore';

export const bibleSyncPauseMs = 800;
export const relatedPassageCount = 5;

// Reads the chapter text and the excerpt to ask about from the state the
// last counted change produced, not from the editor as it is when the timer
// fires.
function readChapter(state: EditorState): { text: string; excerpt: string } {
  return state.read(() => {
    const text = $getRoot().getTextContent();
    const selection = $getSelection();
    const anchorText = $isRangeSelection(selection) ? selection.anchor.getNode().getTextContent() : null;
    return { text, excerpt: bibleExcerpt(text, anchorText) };
  });
}

function syncChapter(state: EditorState): void {
  const { activeProject, activeChapterId } = useProjectStore.getState();
  if (!activeProject || !activeChapterId) return;
  const { text, excerpt } = readChapter(state);
  const chapter = activeProject.chapters.find((candidate) => candidate.id === activeChapterId);
  const bible = useBibleContextStore.getState();

  // The index and the query go out together; the query does not wait for
  // this chapter's passages to be stored.
  bible.setIndexing(true);
  invoke('index_document', {
    payload: { document_id: `${activeProject.id}::${activeChapterId}`, content: text, chapter: chapter?.order ?? 0 },
  })
    .catch(() => {
      // The next pause indexes the chapter again; nothing to tell the writer.
    })
    .finally(() => useBibleContextStore.getState().setIndexing(false));

  invoke('query_bible', { payload: { cursor_context: excerpt, n_results: relatedPassageCount } }).then(
    (answer) => useBibleContextStore.getState().setContext(answer as BibleQueryResult),
    (error) => console.error('[BibleSync] query failed:', error),
  );
}

// Keeps the Story Bible in step with the open chapter: after each pause in
// typing it indexes the whole chapter and asks for the passages related to
// the writer's place. Nothing is shown.
export default function BibleSyncPlugin() {
  const [editor] = useLexicalComposerContext();

  useEffect(() => {
    // A timer already running when the editor goes away still fires.
    let timer: ReturnType<typeof setTimeout> | undefined;
    return editor.registerUpdateListener((update) => {
      if (classifyUpdate('bibleSync', update) !== 'counted') return;
      clearTimeout(timer);
      const { editorState } = update;
      timer = setTimeout(() => syncChapter(editorState), bibleSyncPauseMs);
    });
  }, [editor]);

  return null;
}
