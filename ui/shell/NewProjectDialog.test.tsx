import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from './bridge';
import NewProjectDialog from './NewProjectDialog';
import { collectUnhandledRejections, deferred, installRecordingBridge, makeChapter, makeProject } from './testBridge';
import { useProjectStore } from './useProjectStore';

const initialProjectState = useProjectStore.getState();
beforeEach(() => useProjectStore.setState(initialProjectState, true));
afterEach(() => {
  cleanup();
  setTransport(null);
});

const created = makeProject('new', [makeChapter('first', 0, { title: 'Chapter 1' })], { title: 'My Book' });
const titleField = () => screen.getByLabelText('Title') as HTMLInputElement;
const genreField = () => screen.getByLabelText('Genre') as HTMLSelectElement;
const createButton = () => screen.getByRole('button', { name: /Create Project|Creating…/ }) as HTMLButtonElement;

function renderDialog() {
  const onClose = vi.fn();
  render(<NewProjectDialog onClose={onClose} />);
  return onClose;
}

function typeTitle(text: string) {
  fireEvent.change(titleField(), { target: { value: text } });
}

describe('NewProjectDialog', () => {
  it('offers the genres in order with "Novel" chosen and the title focused', () => {
    renderDialog();
    expect(screen.getByRole('heading').textContent).toBe('New Project');
    expect(titleField().placeholder).toBe('My Novel');
    expect(document.activeElement).toBe(titleField());
    expect(Array.from(genreField().options).map((option) => option.value)).toEqual([
      'Novel',
      'Screenplay',
      'Light Novel',
      'Short Story',
      'Novella',
      'Graphic Novel',
      'Other',
    ]);
    expect(genreField().value).toBe('Novel');
  });

  it.each<[string, string, boolean]>([
    ['empty', '', true],
    ['only white space', '   ', true],
    ['a title', 'My Book', false],
  ])('"Create Project" with a title that is %s is disabled: %s', (_, title, disabled) => {
    renderDialog();
    typeTitle(title);
    expect(createButton().disabled).toBe(disabled);
  });

  it('Enter with a blank title sends nothing', () => {
    const bridge = installRecordingBridge();
    const onClose = renderDialog();
    typeTitle('   ');
    fireEvent.submit(titleField().form!);
    expect(bridge.calls).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each<[string, (button: HTMLButtonElement) => void]>([
    ['"Create Project"', (button) => fireEvent.click(button)],
    ['Enter in the title field', () => fireEvent.submit(titleField().form!)],
  ])('%s sends the trimmed title and the chosen genre, then closes', async (_, create) => {
    const bridge = installRecordingBridge({ create_project: () => created, load_chat_memory: () => null });
    const onClose = renderDialog();
    typeTitle('  My Book  ');
    fireEvent.change(genreField(), { target: { value: 'Light Novel' } });
    await act(async () => create(createButton()));
    expect(bridge.callsOf('create_project')).toEqual([{ title: 'My Book', genre: 'Light Novel' }]);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(useProjectStore.getState().activeProject?.id).toBe('new');
  });

  it('creates one project however often Enter is pressed while it runs', async () => {
    const held = deferred();
    const bridge = installRecordingBridge({ create_project: () => held.promise, load_chat_memory: () => null });
    const onClose = renderDialog();
    typeTitle('My Book');
    const form = titleField().form!;
    act(() => {
      fireEvent.submit(form);
      fireEvent.submit(form);
    });
    fireEvent.submit(form);
    expect(createButton().textContent).toBe('Creating…');
    expect(createButton().disabled).toBe(true);

    await act(async () => held.resolve(created));
    expect(bridge.callsOf('create_project')).toHaveLength(1);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stays open with its fields when creating fails, ready to try again', async () => {
    const rejections = collectUnhandledRejections();
    try {
      installRecordingBridge({ create_project: () => { throw 'No space left on device (os error 28)'; } });
      const onClose = renderDialog();
      typeTitle('My Book');
      fireEvent.change(genreField(), { target: { value: 'Other' } });
      await act(async () => fireEvent.click(createButton()));
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));

      expect(onClose).not.toHaveBeenCalled();
      expect(titleField().value).toBe('My Book');
      expect(genreField().value).toBe('Other');
      expect(createButton().textContent).toBe('Create Project');
      expect(createButton().disabled).toBe(false);
      expect(rejections.reasons).toEqual(['No space left on device (os error 28)']);
    } finally {
      rejections.restore();
    }
  });

  it('"Cancel" closes at once, and a create on its way still opens the project', async () => {
    const held = deferred();
    installRecordingBridge({ create_project: () => held.promise, load_chat_memory: () => null });
    const onClose = renderDialog();
    typeTitle('My Book');
    fireEvent.click(createButton());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);

    await act(async () => held.resolve(created));
    expect(useProjectStore.getState().activeProject?.id).toBe('new');
  });

  it('ignores Escape', () => {
    const onClose = renderDialog();
    fireEvent.keyDown(titleField(), { key: 'Escape' });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });
});
