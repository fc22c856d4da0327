import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { useGhostWriteStore } from '../editor/useGhostWriteStore';
import { GhostWritePanel } from './GhostWritePanel';

beforeEach(() => useGhostWriteStore.setState(useGhostWriteStore.getInitialState()));
afterEach(cleanup);

const box = () => screen.getByRole('textbox') as HTMLTextAreaElement;
const writeButton = () => screen.getByRole('button', { name: '✦ Write Scene' });

describe('GhostWritePanel', () => {
  it.each<[string, (box: HTMLElement) => void]>([
    ['the button', () => fireEvent.click(writeButton())],
    ['Ctrl+Enter', (element) => fireEvent.keyDown(element, { key: 'Enter', ctrlKey: true })],
    ['Cmd+Enter', (element) => fireEvent.keyDown(element, { key: 'Enter', metaKey: true })],
  ])('hands the trimmed description to the editor with %s, keeping it in the box', (_, act) => {
    render(<GhostWritePanel />);
    expect(document.activeElement).toBe(box());
    fireEvent.change(box(), { target: { value: '  Elena confronts Marcus.\n' } });
    act(box());
    expect(useGhostWriteStore.getState()).toMatchObject({ pendingOutline: 'Elena confronts Marcus.', wordCount: 0 });
    expect(box().value).toBe('  Elena confronts Marcus.\n');
  });

  it('sends nothing for a description of white space', () => {
    render(<GhostWritePanel />);
    fireEvent.change(box(), { target: { value: ' \n ' } });
    fireEvent.keyDown(box(), { key: 'Enter', ctrlKey: true });
    expect(writeButton()).toHaveProperty('disabled', true);
    expect(useGhostWriteStore.getState().pendingOutline).toBeNull();
  });

  it.each<[number, string | null]>([
    [0, null],
    [1234, '1,234 words written'],
  ])('shows the progress of a running scene with %i words', (wordCount, line) => {
    useGhostWriteStore.setState({ isWriting: true, wordCount });
    render(<GhostWritePanel />);
    expect(screen.getByText('Writing scene…')).toBeTruthy();
    expect(screen.getByText('Press Esc or click the stop button to cancel')).toBeTruthy();
    expect(screen.queryByText(/words written/)?.textContent ?? null).toBe(line);
    expect(screen.queryByRole('textbox')).toBeNull();
  });
});
