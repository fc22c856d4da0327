import { createEmptyHistoryState } from '@lexical/history';
import { LexicalComposer } from '@lexical/react/LexicalComposer';
import { ContentEditable } from '@lexical/react/LexicalContentEditable';
import { LexicalErrorBoundary } from '@lexical/react/LexicalErrorBoundary';
import { RichTextPlugin } from '@lexical/react/LexicalRichTextPlugin';
import { useState, type JSX } from 'react';

import BibleSyncPlugin from '../world/BibleSyncPlugin';
import ExtractionQueuePlugin from '../world/ExtractionQueuePlugin';
import { useAutosaveStatus } from './autosaveStatus';
import EntityHoverCard from './EntityHoverCard';
import { editorConfig, reportEditorError } from './editorConfig';
import './editorTheme.css';
import ChapterAutosavePlugin from './plugins/ChapterAutosavePlugin';
import EntityHighlightPlugin from './plugins/EntityHighlightPlugin';
import GhostSuggestion from './plugins/GhostSuggestion';
import InlineAI from './plugins/InlineAI';
import ParagraphClickPlugin from './plugins/ParagraphClickPlugin';
import TypewriterScrollPlugin from './plugins/TypewriterScrollPlugin';
import WriterHistoryPlugin from './plugins/WriterHistoryPlugin';

export interface ChapterEditorProps {
  sprintMode?: boolean;
}

// Changes of the same kind within this time make one undo step.
const undoMergeMs = 1000;

function ContentErrorBoundary({ children }: { children: JSX.Element }) {
  return <LexicalErrorBoundary onError={reportEditorError}>{children}</LexicalErrorBoundary>;
}

// Tells the writer when the latest changes of a chapter are not on disk yet
// because saving failed; they are saved again at the next pause.
function SaveFailureNotice() {
  const unsaved = useAutosaveStatus((status) => status.unsaved);
  const errors = Object.values(unsaved);
  if (errors.length === 0) return null;
  return (
    <div
      role="alert"
      data-testid="not-saved"
      title={errors[0]}
      className="pointer-events-none absolute top-3 right-4 z-10 rounded bg-red-900/80 px-2 py-1 text-xs text-red-100"
    >
      Not saved
    </div>
  );
}

function OpenErrorNotice({ error }: { error: string }) {
  return (
    <div role="alert" data-testid="chapter-open-error" className="absolute inset-x-0 top-16 mx-auto max-w-[42rem] px-8">
      <p className="font-serif text-[1.125rem] text-stone-400">This chapter could not be opened.</p>
      <p className="mt-2 text-sm text-stone-400">{error}</p>
    </div>
  );
}

// The one rich-text surface of the page. The frame mounts it once; opening
// another chapter replaces its content (ChapterAutosavePlugin), it is never
// recreated.
export default function ChapterEditor({ sprintMode = false }: ChapterEditorProps) {
  // Shared by the undo history, autosave, which starts it afresh at every
  // chapter load, and the parts that write text on the writer's behalf, each
  // writing as one undo step.
  const [historyState] = useState(createEmptyHistoryState);
  const openError = useAutosaveStatus((status) => status.openError);

  return (
    <div className="relative h-full w-full">
      <SaveFailureNotice />
      <LexicalComposer initialConfig={editorConfig}>
        <div data-testid="editor-scroll" className="relative h-full w-full overflow-y-auto">
          <RichTextPlugin
            contentEditable={
              // The engine draws the caret of a selection in editable text
              // even while a button or a tab has the focus; the caret shows
              // only while the chapter has it.
              <ContentEditable
                aria-label="Chapter text"
                data-testid="chapter-editor"
                className={`mx-auto max-w-[42rem] px-8 py-16 font-serif text-[1.125rem] leading-relaxed text-stone-200 caret-transparent focus:caret-amber-400 selection:bg-amber-400/20 ${openError === null ? '' : 'invisible'}`}
              />
            }
            placeholder={
              openError === null ? (
                <div className="pointer-events-none absolute inset-x-0 top-16 mx-auto max-w-[42rem] px-8 font-serif text-[1.125rem] leading-relaxed text-stone-400 select-none">
                  Begin your story...
                </div>
              ) : null
            }
            ErrorBoundary={ContentErrorBoundary}
          />
          {openError !== null && <OpenErrorNotice error={openError} />}
        </div>
        <EntityHoverCard />
        <WriterHistoryPlugin delay={undoMergeMs} historyState={historyState} />
        <ChapterAutosavePlugin historyState={historyState} />
        <BibleSyncPlugin />
        <ExtractionQueuePlugin />
        <InlineAI historyState={historyState} />
        <GhostSuggestion historyState={historyState} />
        <EntityHighlightPlugin />
        <TypewriterScrollPlugin active={sprintMode} />
        <ParagraphClickPlugin />
      </LexicalComposer>
    </div>
  );
}
