import { createEmptyHistoryState } from '@lexical/history';
import { LexicalComposer } from '@lexical/react/LexicalComposer';
import { ContentEditable } from '@lexical/react/LexicalContentEditable';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { act, cleanup, render } from '@testing-library/react';
import {
  $createParagraphNode,
  $createTextNode,
  $getRoot,
  $getSelection,
  $isRangeSelection,
  UNDO_COMMAND,
  type ElementNode,
  type LexicalEditor,
} from 'lexical';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeCommands } from '../../assistant/testSupport';
import type { ProjectMeta } from '../../shell/types';
import { useProjectStore } from '../../shell/useProjectStore';
import { useExtractionQueue } from '../../world/useExtractionQueue';
import { EntityNode, isEntityNode } from '../nodes/EntityNode';
import { GhostNode } from '../nodes/GhostNode';
import { registerWriterHistory } from '../writerHistory';
import EntityHighlightPlugin, { rescanDelayMs, rescanYieldMs } from './EntityHighlightPlugin';

function project(id: string): ProjectMeta {
  return { id, title: id, genre: 'Novel', chapters: [] } as unknown as ProjectMeta;
}

// The marks of the first paragraph, each as `show` tells it.
function marksShown(editor: LexicalEditor, show: (node: EntityNode) => string): string[] {
  return editor.getEditorState().read(() =>
    $getRoot().getFirstChildOrThrow<ElementNode>().getChildren().filter(isEntityNode).map(show),
  );
}

const marks = (editor: LexicalEditor) => marksShown(editor, (node) => node.getTextContent());

// The marks of the first paragraph as "name: description".
const describedMarks = (editor: LexicalEditor) =>
  marksShown(editor, (node) => `${node.getTextContent()}: ${node.getDescription()}`);

// The extraction queue's results as the world views hand them over.
function extractionResults(entities: unknown[]) {
  useExtractionQueue.setState({ recentEntities: entities } as never);
}

describe('EntityHighlightPlugin', () => {
  let editor: LexicalEditor;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    fakeCommands({
      list_world_entities: (args) =>
        args.projectId === 'p1' ? [{ entity_type: 'location', name: 'Harbour', description: 'Wet' }] : [],
    });
    useProjectStore.setState({ activeProject: project('p1'), activeChapterId: 'c1' });
    extractionResults([]);
    function Capture() {
      const [composerEditor] = useLexicalComposerContext();
      useEffect(() => {
        editor = composerEditor;
        registerWriterHistory(composerEditor, createEmptyHistoryState(), 1000);
        composerEditor.update(
          () => $getRoot().clear().append($createParagraphNode().append($createTextNode('Ann sailed from the Harbour with Bo'))),
          { discrete: true },
        );
      }, [composerEditor]);
      return null;
    }
    render(
      <LexicalComposer initialConfig={{ namespace: 'test', nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } }}>
        <ContentEditable />
        <Capture />
        <EntityHighlightPlugin />
      </LexicalComposer>,
    );
  });

  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  async function afterRescan() {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(rescanDelayMs);
    });
  }

  function typeAtEnd(target: LexicalEditor, text: string) {
    target.update(
      () => {
        $getRoot().selectEnd();
        const selection = $getSelection();
        if ($isRangeSelection(selection)) selection.insertText(text);
      },
      { discrete: true },
    );
  }

  it('marks the world entities 600 ms after the chapter opens, then the names extraction finds', async () => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(rescanDelayMs - 1);
    });
    expect(marks(editor)).toEqual([]);
    await afterRescan();
    expect(marks(editor)).toEqual(['Harbour']);

    act(() => extractionResults([{ type: 'character', name: 'Ann', description: 'Sailor' }]));
    await afterRescan();
    expect(marks(editor)).toEqual(['Ann', 'Harbour']);
  });

  it('marking names is no undo step: one undo takes back what the writer typed before it', async () => {
    await afterRescan();
    typeAtEnd(editor, ' home');
    act(() => extractionResults([{ type: 'character', name: 'Ann', description: 'Sailor' }]));
    await afterRescan();
    expect(marks(editor)).toEqual(['Ann', 'Harbour']);

    await act(async () => {
      editor.dispatchCommand(UNDO_COMMAND, undefined);
    });
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe('Ann sailed from the Harbour with Bo');
  });

  it('after an undo the names are marked as the names known now mark them, not as they were before the step', async () => {
    await afterRescan();
    expect(describedMarks(editor)).toEqual(['Harbour: Wet']);
    typeAtEnd(editor, ' home');
    act(() =>
      extractionResults([
        { type: 'character', name: 'Ann', description: 'Sailor' },
        { type: 'location', name: 'Harbour', description: 'Dry' },
      ]),
    );
    await afterRescan();
    expect(describedMarks(editor)).toEqual(['Ann: Sailor', 'Harbour: Dry']);

    await act(async () => {
      editor.dispatchCommand(UNDO_COMMAND, undefined);
    });
    expect(editor.getEditorState().read(() => $getRoot().getTextContent())).toBe('Ann sailed from the Harbour with Bo');
    expect(describedMarks(editor)).toEqual(['Ann: Sailor', 'Harbour: Dry']);
  });

  // Everything by which the writer's input reaches the chapter: keys, and
  // what comes without a key of its own (a paste or a cut from the menu, a
  // drop, dictation, a word the spelling checker replaces, an input method).
  it.each<[string, () => Event]>([
    ['a key', () => new KeyboardEvent('keydown', { key: 'a', bubbles: true })],
    ['text put in without a key', () => new InputEvent('beforeinput', { inputType: 'insertText', data: 'a', bubbles: true })],
    ['text put in as the engine reports it after the change', () => new InputEvent('input', { inputType: 'insertText', data: 'a', bubbles: true })],
    ['a paste', () => new InputEvent('beforeinput', { inputType: 'insertFromPaste', bubbles: true })],
    ['a paste from the menu', () => new Event('paste', { bubbles: true })],
    ['a cut from the menu', () => new Event('cut', { bubbles: true })],
    ['text dropped in', () => new Event('drop', { bubbles: true })],
    ['dictation', () => new InputEvent('beforeinput', { inputType: 'insertFromDictation', data: 'a', bubbles: true })],
    ['a word replaced', () => new InputEvent('beforeinput', { inputType: 'insertReplacementText', data: 'a', bubbles: true })],
    ['an input method starting to compose', () => new CompositionEvent('compositionstart', { data: '', bubbles: true })],
    ['an input method composing', () => new CompositionEvent('compositionupdate', { data: 'k', bubbles: true })],
    ['an input method ending its composition', () => new CompositionEvent('compositionend', { data: '', bubbles: true })],
  ])('waits while %s comes to the chapter, and marks the names once the writer pauses', async (_name, input) => {
    await afterRescan();
    act(() => extractionResults([{ type: 'character', name: 'Ann', description: 'Sailor' }]));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(rescanDelayMs - 1);
      editor.getRootElement()!.dispatchEvent(input());
      await vi.advanceTimersByTimeAsync(rescanYieldMs - 1);
    });
    expect(marks(editor)).toEqual(['Harbour']);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(marks(editor)).toEqual(['Ann', 'Harbour']);
  });

  it("never marks names found in another project's chapters", async () => {
    await afterRescan();
    act(() =>
      extractionResults([
        { type: 'character', name: 'Bo', description: '', projectId: 'p2' },
        { type: 'character', name: 'Ann', description: '', projectId: 'p1' },
      ]),
    );
    await afterRescan();
    expect(marks(editor)).toEqual(['Ann', 'Harbour']);

    // Opening another project forgets every name of the first: its chapter
    // shows none of them, even with a further result of the first project.
    act(() => useProjectStore.setState({ activeProject: project('p2'), activeChapterId: 'c9' }));
    editor.update(
      () => $getRoot().clear().append($createParagraphNode().append($createTextNode('Ann sailed from the Harbour with Bo'))),
      { discrete: true },
    );
    act(() => extractionResults([{ type: 'character', name: 'Bo', description: '', projectId: 'p1' }]));
    await afterRescan();
    expect(marks(editor)).toEqual([]);
  });
});
