import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { $getRoot, type EditorState } from 'lexical';
import { useEffect } from 'react';

import { classifyUpdate } from '../editor/updateTags';
import { useProjectStore } from '../shell/useProjectStore';
import { checkHealthAndDrain, useExtractionQueue } from './useExtractionQueue';

export const extractionPauseMs = 2000;
export const minimumExtractionLength = 50;
export const healthPollMs = 15_000;

// Queues the whole chapter for world extraction when the writer pauses. The
// queue does not merge packets of one chapter: every pause queues it again.
// Nothing is shown.
export default function ExtractionQueuePlugin() {
  const [editor] = useLexicalComposerContext();

  useEffect(() => {
    const queue = useExtractionQueue.getState;
    queue().setAiOnline(navigator.onLine);
    if (navigator.onLine) void checkHealthAndDrain();

    function onOnline() {
      queue().setAiOnline(true);
      void checkHealthAndDrain();
    }
    function onOffline() {
      queue().setAiOnline(false);
      queue().setChromaOnline(false);
    }
    window.addEventListener('online', onOnline);
    window.addEventListener('offline', onOffline);
    const poll = window.setInterval(() => {
      if (navigator.onLine) void checkHealthAndDrain();
    }, healthPollMs);

    // The timer outlives an unmount on purpose: a pause the writer already
    // made is still queued.
    let timer: ReturnType<typeof setTimeout> | undefined;
    function queueChapter(state: EditorState) {
      const { activeProject, activeChapterId } = useProjectStore.getState();
      if (!activeProject || !activeChapterId) return;
      const text = state.read(() => $getRoot().getTextContent()).trim();
      if (text.length < minimumExtractionLength) return;
      queue().enqueue(activeProject.id, activeChapterId, text);
    }
    const removeUpdateListener = editor.registerUpdateListener((update) => {
      if (classifyUpdate('extraction', update) !== 'counted') return;
      clearTimeout(timer);
      const { editorState } = update;
      timer = setTimeout(() => queueChapter(editorState), extractionPauseMs);
    });

    return () => {
      removeUpdateListener();
      window.removeEventListener('online', onOnline);
      window.removeEventListener('offline', onOffline);
      window.clearInterval(poll);
    };
  }, [editor]);

  return null;
}
