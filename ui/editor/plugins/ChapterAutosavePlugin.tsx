import type { HistoryState } from '@lexical/history';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { useEffect, useState } from 'react';

import { analyzeStyle } from '../../assistant/voiceProfile';
import { invoke, onBeforeClose } from '../../shell/bridge';
import { useAccountStore } from '../../shell/useAccountStore';
import { useProjectStore } from '../../shell/useProjectStore';
import { useAutosaveStatus } from '../autosaveStatus';
import { ChapterAutosave, type AutosaveDeps } from '../chapterAutosave';
import { CloudBackup } from '../cloudBackup';
import { lockEditor } from '../editorLock';
import { provideOpenChapterAccess } from '../openChapterSync';
import { cancelStreaming } from '../streamingRuns';
import { loadFollowUp, saveFollowUps, type FollowUpDeps } from '../saveFollowUps';
import { generateChapterBrief } from '../../world/generateChapterBrief';

const followUpDeps: FollowUpDeps = {
  activeProject: () => useProjectStore.getState().activeProject,
  styleProfile: () => useProjectStore.getState().styleProfile,
  generateChapterBrief,
  saveChapterSummary: (chapterId, summary, projectId) =>
    useProjectStore.getState().saveChapterSummary(chapterId, summary, projectId),
  analyzeStyle,
  setStyleProfile: (profile) => useProjectStore.getState().setStyleProfile(profile),
};

function pageDeps(): AutosaveDeps {
  return {
    invoke,
    setCurrentChapterText: (text) => useProjectStore.getState().setCurrentChapterText(text),
    updateChapterWordCount: (chapterId, count) => useProjectStore.getState().updateChapterWordCount(chapterId, count),
    signedInUser: () => useAccountStore.getState().user,
    backup: (user, projectId, chapterId, content) => CloudBackup(user, projectId, chapterId, content),
    setUnsaved: (key, error) =>
      useAutosaveStatus.setState((status) => {
        const unsaved = { ...status.unsaved };
        if (error === null) delete unsaved[key];
        else unsaved[key] = error;
        return { unsaved };
      }),
    setOpenError: (openError) => useAutosaveStatus.setState({ openError }),
    afterLoad: (chapter, text, alive) => loadFollowUp(followUpDeps, chapter, text, alive),
    afterSave: (saved) => saveFollowUps(followUpDeps, saved),
  };
}

// Loads the active chapter into the editor and saves the writer's changes
// (see ChapterAutosave). It takes the editor's undo history so that a load
// can start the history afresh.
export default function ChapterAutosavePlugin({ historyState }: { historyState: HistoryState }) {
  const [editor] = useLexicalComposerContext();
  const [autosave] = useState(() => new ChapterAutosave(editor, historyState, pageDeps()));
  const projectId = useProjectStore((state) => state.activeProject?.id ?? null);
  const chapterId = useProjectStore((state) => state.activeChapterId);

  useEffect(() => {
    const stop = autosave.start();
    // Before the window closes it waits (for a bounded time) until the last
    // changes are on disk.
    const removeBeforeClose = onBeforeClose(() => autosave.flush());
    // The manuscript-wide tools save the open chapter before they rewrite
    // chapter files, and read it again afterwards; the views around the
    // editor hand the keyboard back to it.
    const removeAccess = provideOpenChapterAccess({
      async flush() {
        await autosave.flush();
        if (autosave.hasUnsavedChanges()) throw 'Your latest changes could not be saved.';
      },
      reload: () => autosave.reload(),
      deleteChapter: (chapter, remove) => autosave.deleteChapter(chapter, remove),
      // A rewrite of the chapter files takes the open chapter from the
      // editor: an AI run streaming into it is cancelled first, so that the
      // chapter saved before the rewrite, and read again after it, is whole.
      lock: () => {
        cancelStreaming(editor);
        return lockEditor(editor);
      },
      focus: () =>
        editor.focus(() => {
          // Placing the selection inside the text moves the focus there in
          // some engines but not in all of them.
          const root = editor.getRootElement();
          if (root !== null && !root.contains(document.activeElement)) root.focus({ preventScroll: true });
        }),
      holds: (element) => editor.getRootElement()?.contains(element) ?? false,
    });
    // A page that goes away without the window asking first still sends what
    // is pending; whether it arrives is up to the browser.
    const onPageHide = () => autosave.saveNow();
    window.addEventListener('pagehide', onPageHide);
    return () => {
      window.removeEventListener('pagehide', onPageHide);
      removeAccess();
      removeBeforeClose();
      stop();
    };
  }, [autosave, editor]);

  useEffect(() => {
    void autosave.open(projectId !== null && chapterId !== null ? { projectId, chapterId } : null);
  }, [autosave, projectId, chapterId]);

  return null;
}
