import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from './bridge';
import { deferred, installRecordingBridge } from './testBridge';
import UpdateBanner, { downloadPercentage, updateCheckDelayMs } from './UpdateBanner';

const offered = { rid: 7, version: '0.2.0', currentVersion: '0.1.0', date: null, body: 'Fixes', rawJson: {} };

let bridge: ReturnType<typeof installRecordingBridge>;
let download: ReturnType<typeof deferred>;
let restart: ReturnType<typeof deferred>;

beforeEach(() => {
  vi.useFakeTimers();
  download = deferred();
  restart = deferred();
  bridge = installRecordingBridge({
    'plugin:updater|check': () => offered,
    'plugin:updater|download_and_install': () => download.promise,
    'plugin:process|restart': () => restart.promise,
  });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setTransport(null);
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const bar = () => screen.queryByRole('status');
const progressBar = () => screen.queryByTestId('update-progress');

async function renderUntilChecked() {
  const view = render(<UpdateBanner />);
  await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs));
  return view;
}

// What the shell sends on the download's channel.
function sendProgress(message: unknown) {
  const [{ onEvent }] = bridge.callsOf('plugin:updater|download_and_install');
  act(() => window.__penmarChannel!(onEvent as number, message));
}

async function startDownload() {
  await renderUntilChecked();
  fireEvent.click(screen.getByRole('button', { name: 'Update & Restart' }));
  await settle();
}

describe('downloadPercentage', () => {
  it.each<[number, number | null, number | null]>([
    [1, 3, 33],
    [1, 2, 50],
    [2, 3, 67],
    [1, 200, 1],
    [1, 8, 13],
    [3, 3, 100],
    [5, null, null],
    [5, 0, null],
  ])('of %i bytes out of %s is %s', (done, total, percentage) => {
    expect(downloadPercentage({ done, total })).toBe(percentage);
  });
});

describe('UpdateBanner', () => {
  it('asks once, 8,000 ms after it is mounted, with no options', async () => {
    render(<UpdateBanner />);
    await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs - 1));
    expect(bridge.commands()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(bridge.calls).toEqual([{ cmd: 'plugin:updater|check', args: {} }]);
    await act(() => vi.advanceTimersByTimeAsync(10 * updateCheckDelayMs));
    expect(bridge.commands()).toEqual(['plugin:updater|check']);
  });

  it('makes no check when it is gone before 8,000 ms', async () => {
    const { unmount } = render(<UpdateBanner />);
    await act(() => vi.advanceTimersByTimeAsync(updateCheckDelayMs - 1));
    unmount();
    await vi.advanceTimersByTimeAsync(updateCheckDelayMs);
    expect(bridge.commands()).toEqual([]);
  });

  it.each<[string, () => unknown]>([
    ['no newer version is offered', () => null],
    [
      'the check fails',
      () => {
        throw new Error('error sending request');
      },
    ],
  ])('draws nothing when %s', async (_, answer) => {
    bridge.handlers['plugin:updater|check'] = answer;
    await renderUntilChecked();
    expect(bar()).toBeNull();
    expect(bridge.commands()).toEqual(['plugin:updater|check']);
  });

  it('offers the new version', async () => {
    await renderUntilChecked();
    expect(bar()!.textContent).toBe('↑Penmar Studio v0.2.0 is availableUpdate & Restart×');
  });

  it('hides the offer for this run on "×"', async () => {
    await renderUntilChecked();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(bar()).toBeNull();
    expect(bridge.commands()).toEqual(['plugin:updater|check']);
  });

  it('downloads with progress, then restarts', async () => {
    await startDownload();
    expect(bridge.callsOf('plugin:updater|download_and_install')).toEqual([{ rid: 7, onEvent: expect.any(Number) }]);
    expect(bar()!.textContent).toBe('↓Downloading update…');
    expect(screen.queryByRole('button')).toBeNull();

    sendProgress({ event: 'Started', data: { contentLength: 3 } });
    expect(bar()!.textContent).toBe('↓Downloading update… 0%');
    sendProgress({ event: 'Progress', data: { chunkLength: 1 } });
    expect(bar()!.textContent).toBe('↓Downloading update… 33%');
    expect((progressBar()!.firstChild as HTMLElement).style.width).toBe('33%');
    sendProgress({ event: 'Progress', data: { chunkLength: 2 } });
    sendProgress({ event: 'Finished' });
    expect(bar()!.textContent).toBe('↓Downloading update… 100%');

    download.resolve(null);
    await settle();
    expect(bar()!.textContent).toBe('✓Update installed — restarting…');
    expect(bridge.commands()).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    expect(bridge.callsOf('plugin:process|restart')).toEqual([{}]);
  });

  it.each<[string, unknown]>([
    ['no size', {}],
    ['a size of 0', { contentLength: 0 }],
  ])('counts the bytes without a percentage or bar when the server announces %s', async (_, data) => {
    await startDownload();
    sendProgress({ event: 'Started', data });
    sendProgress({ event: 'Progress', data: { chunkLength: 4096 } });
    expect(bar()!.textContent).toBe('↓Downloading update…');
    expect(progressBar()).toBeNull();
  });

  it('takes one press only', async () => {
    await renderUntilChecked();
    const button = screen.getByRole('button', { name: 'Update & Restart' });
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(bridge.callsOf('plugin:updater|download_and_install')).toHaveLength(1);
  });

  it.each<[string, () => void]>([
    ['the download or install fails', () => download.reject('signature mismatch')],
    [
      'the restart fails',
      () => {
        download.resolve(null);
        restart.reject('Command plugin:process|restart not allowed by ACL');
      },
    ],
  ])('vanishes for the rest of the run when %s', async (_, fail) => {
    await startDownload();
    fail();
    await settle();
    expect(bar()).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(10 * updateCheckDelayMs));
    expect(bridge.callsOf('plugin:updater|check')).toHaveLength(1);
  });
});
