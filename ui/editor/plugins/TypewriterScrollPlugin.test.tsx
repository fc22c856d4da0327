import { LexicalComposer } from '@lexical/react/LexicalComposer';
import { useLexicalComposerContext } from '@lexical/react/LexicalComposerContext';
import { cleanup, render } from '@testing-library/react';
import { SELECTION_CHANGE_COMMAND, type LexicalEditor } from 'lexical';
import { useEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import TypewriterScrollPlugin, { typewriterTarget } from './TypewriterScrollPlugin';

function rect(top: number, height: number): DOMRect {
  return { top, height, bottom: top + height, left: 0, right: 0, width: 0, x: 0, y: top, toJSON: () => ({}) };
}

function container(scrollTop: number, top: number, clientHeight: number): HTMLElement {
  const element = document.createElement('div');
  element.scrollTop = scrollTop;
  Object.defineProperty(element, 'clientHeight', { value: clientHeight });
  element.getBoundingClientRect = () => rect(top, clientHeight);
  return element;
}

describe('where the typewriter scrolls', () => {
  it.each([
    ['a caret below the middle scrolls down', container(100, 50, 400), rect(400, 20), 100 + 350 - 200 + 10],
    ['a caret above the middle scrolls up', container(500, 0, 600), rect(40, 30), 500 + 40 - 300 + 15],
    ['a caret already at the middle stays', container(0, 0, 400), rect(190, 20), 0],
    ['a caret in an empty paragraph has no line to centre', container(100, 0, 400), rect(300, 0), null],
  ])('%s', (_name, view, caret, expected) => {
    expect(typewriterTarget(view, caret)).toBe(expected);
  });
});

describe('TypewriterScrollPlugin', () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  function mount(active: boolean) {
    let editor: LexicalEditor | null = null;
    function Capture() {
      const [composerEditor] = useLexicalComposerContext();
      useEffect(() => {
        editor = composerEditor;
      }, [composerEditor]);
      return null;
    }
    const config = { namespace: 'test', onError: (error: Error) => { throw error; } };
    const tree = (isActive: boolean) => (
      <LexicalComposer initialConfig={config}>
        <Capture />
        <TypewriterScrollPlugin active={isActive} />
      </LexicalComposer>
    );
    const view = render(tree(active));
    const setActive = (isActive: boolean) => view.rerender(tree(isActive));
    const scroller = container(100, 0, 400);
    const root = document.createElement('div');
    scroller.appendChild(root);
    editor!.setRootElement(root);
    const scrollTo = vi.fn();
    scroller.scrollTo = scrollTo as typeof scroller.scrollTo;
    vi.spyOn(window, 'getSelection').mockReturnValue({
      rangeCount: 1,
      getRangeAt: () => ({ getBoundingClientRect: () => rect(300, 20) }),
    } as unknown as Selection);
    const selectionChanged = () => editor!.dispatchCommand(SELECTION_CHANGE_COMMAND, undefined);
    return { setActive, scrollTo, selectionChanged };
  }

  it('centres the caret smoothly while active, and never claims the command', () => {
    const { scrollTo, selectionChanged } = mount(true);
    expect(selectionChanged()).toBe(false);
    expect(scrollTo).toHaveBeenCalledWith({ top: 100 + 300 - 200 + 10, behavior: 'smooth' });
  });

  it('scrolls nothing while inactive, and stops when turned off', () => {
    const { setActive, scrollTo, selectionChanged } = mount(false);
    selectionChanged();
    expect(scrollTo).not.toHaveBeenCalled();

    setActive(true);
    selectionChanged();
    expect(scrollTo).toHaveBeenCalledTimes(1);

    setActive(false);
    selectionChanged();
    expect(scrollTo).toHaveBeenCalledTimes(1);
  });
});
