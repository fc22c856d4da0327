import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge, makeChapter, makeProject } from '../shell/testBridge';
import type { ProjectMeta } from '../shell/types';
import { useProjectStore } from '../shell/useProjectStore';
import ExportDialog from './ExportDialog';

const threeChapters = makeProject(
  'p1',
  [
    makeChapter('c1', 0, { title: 'Arrival', word_count: 12345 }),
    makeChapter('c2', 1, { title: 'The Storm', word_count: 900 }),
    makeChapter('c3', 2, { title: 'Departure', word_count: 0 }),
  ],
  { title: 'The Salt Road' },
);

beforeEach(() => {
  useProjectStore.setState(useProjectStore.getInitialState(), true);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const titleField = () => screen.getByLabelText('Title') as HTMLInputElement;
const authorField = () => screen.getByLabelText('Author') as HTMLInputElement;
const exportButton = () => screen.getByRole('button', { name: /^(Export (EPUB|DOCX|PDF)|Exporting…)$/ }) as HTMLButtonElement;
const queryExportButton = () => screen.queryByRole('button', { name: /^(Export (EPUB|DOCX|PDF)|Exporting…)$/ });
const toggleAll = () => screen.getByRole('button', { name: /^(Select all|Deselect all)$/ }) as HTMLButtonElement;
const chapterRows = () => screen.queryAllByTestId('export-chapter');
const ticks = () => chapterRows().map((row) => (row.querySelector('input') as HTMLInputElement).checked);
const formatButton = (label: string) => screen.getByRole('button', { name: new RegExp(`^${label}`) });
const hint = () => screen.queryByText('Select at least one chapter to export.');

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function renderDialog(project: ProjectMeta | null = threeChapters) {
  useProjectStore.setState({ activeProject: project });
  const onClose = vi.fn();
  render(<ExportDialog onClose={onClose} />);
  return onClose;
}

describe('ExportDialog', () => {
  it('starts with EPUB, the project title focused, no author, and every chapter ticked', () => {
    renderDialog();
    expect(screen.getByRole('heading').textContent).toBe('Export Manuscript');
    expect(document.activeElement).toBe(titleField());
    expect([titleField().value, titleField().placeholder]).toEqual(['The Salt Road', 'Manuscript title…']);
    expect([authorField().value, authorField().placeholder]).toEqual(['', 'Author name (optional)…']);
    expect(formatButton('EPUB').getAttribute('aria-pressed')).toBe('true');
    expect(formatButton('EPUB').textContent).toBe('EPUBE-readers, Kindle, Apple Books');
    expect(formatButton('DOCX').textContent).toBe('DOCXMicrosoft Word, Google Docs');
    expect(formatButton('PDF').textContent).toBe('PDFPrint-ready, universal');
    expect(chapterRows().map((row) => row.textContent)).toEqual(['Arrival12,345 w', 'The Storm900 w', 'Departure0 w']);
    expect(ticks()).toEqual([true, true, true]);
    expect(toggleAll().textContent).toBe('Deselect all');
    expect(exportButton().textContent).toBe('Export EPUB');
    expect(exportButton().disabled).toBe(false);
    expect(screen.getByText('Saved to Documents/Penmar Exports/')).toBeTruthy();
  });

  it('selecting PDF highlights it alone and names it on the export button', () => {
    renderDialog();
    fireEvent.click(formatButton('PDF'));
    expect(['EPUB', 'DOCX', 'PDF'].map((label) => formatButton(label).getAttribute('aria-pressed'))).toEqual([
      'false',
      'false',
      'true',
    ]);
    expect(exportButton().textContent).toBe('Export PDF');
  });

  it('deselecting all shows the hint and disables export; the toggle then selects all again', () => {
    renderDialog();
    fireEvent.click(toggleAll());
    expect(ticks()).toEqual([false, false, false]);
    expect(hint()).toBeTruthy();
    expect(exportButton().disabled).toBe(true);
    expect(toggleAll().textContent).toBe('Select all');
    fireEvent.click(toggleAll());
    expect(ticks()).toEqual([true, true, true]);
    expect(hint()).toBeNull();
  });

  it.each<[string, ProjectMeta | null, string]>([
    ['a project without chapters', makeProject('p1', [], { title: 'Empty' }), 'Empty'],
    ['no open project', null, ''],
  ])('with %s shows "No chapters", the hint and a disabled export', (_name, project, title) => {
    renderDialog(project);
    expect(screen.getByText('No chapters')).toBeTruthy();
    expect(toggleAll().textContent).toBe('Select all');
    expect(hint()).toBeTruthy();
    expect(titleField().value).toBe(title);
    expect(exportButton().disabled).toBe(true);
  });

  it.each([
    ['empty', '', true],
    ['only spaces', '   ', true],
    ['a title', 'Salt', false],
  ])('a title that is %s disables export: %s', (_name, title, disabled) => {
    renderDialog();
    fireEvent.change(titleField(), { target: { value: title } });
    expect(exportButton().disabled).toBe(disabled);
  });

  it('sends the options trimmed, with the chapters in the order they were ticked', async () => {
    const bridge = installRecordingBridge({ export_project: () => ({ path: '/home/ann/Documents/Penmar Exports/Salt.docx' }) });
    renderDialog();
    fireEvent.click(formatButton('DOCX'));
    fireEvent.change(titleField(), { target: { value: '  Salt  ' } });
    fireEvent.change(authorField(), { target: { value: ' Ann Lee ' } });
    // Untick the first chapter and tick it again: it goes to the end.
    fireEvent.click(chapterRows()[0]);
    fireEvent.click(chapterRows()[0]);
    fireEvent.click(exportButton());
    await settle();

    expect(bridge.calls).toEqual([
      {
        cmd: 'export_project',
        args: { opts: { project_id: 'p1', chapter_ids: ['c2', 'c3', 'c1'], title: 'Salt', format: 'docx', author: 'Ann Lee' } },
      },
    ]);
  });

  it('shows the path after success, reveals it in the folder, and offers only "Close"', async () => {
    const path = '/home/ann/Documents/Penmar Exports/The Salt Road.epub';
    const bridge = installRecordingBridge({ export_project: () => ({ path }), 'plugin:opener|reveal_item_in_dir': () => null });
    const onClose = renderDialog();
    fireEvent.click(exportButton());
    await settle();

    expect(screen.getByText('Export complete!')).toBeTruthy();
    expect(screen.getByText(path)).toBeTruthy();
    expect(queryExportButton()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show in folder' }));
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'plugin:opener|reveal_item_in_dir', args: { paths: [path] } });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('says nothing when the folder cannot be shown', async () => {
    const error = vi.spyOn(console, 'error');
    installRecordingBridge({
      export_project: () => ({ path: '/tmp/x.pdf' }),
      'plugin:opener|reveal_item_in_dir': () => {
        throw new Error('No file manager');
      },
    });
    renderDialog();
    fireEvent.click(exportButton());
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Show in folder' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });

  it('shows the command error verbatim, and a new attempt clears it first', async () => {
    const second = deferred<unknown>();
    const answers = [
      () => {
        throw new Error('No chapters with content to export.');
      },
      () => second.promise,
    ];
    installRecordingBridge({ export_project: () => answers.shift()!() });
    renderDialog();
    fireEvent.click(exportButton());
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('No chapters with content to export.');
    expect(exportButton().textContent).toBe('Export EPUB');

    fireEvent.click(exportButton());
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    second.reject('Permission denied (os error 13)');
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Permission denied (os error 13)');
  });

  it('while exporting shows its progress; Escape is ignored but "×" and "Cancel" close', async () => {
    installRecordingBridge({ export_project: () => new Promise(() => {}) });
    const onClose = renderDialog();
    fireEvent.click(exportButton());
    await settle();

    expect(exportButton().textContent).toBe('Exporting…');
    expect(exportButton().disabled).toBe(true);
    expect(screen.getByRole('progressbar')).toBeTruthy();
    expect(titleField().disabled).toBe(false);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '×' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('closes on Escape when no export runs', () => {
    const onClose = renderDialog();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
