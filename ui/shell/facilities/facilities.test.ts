import { afterEach, describe, expect, it, vi } from 'vitest';

import { Channel, setTransport, type Transport } from '../bridge';
import { getCurrent, onOpenUrl } from './deepLink';
import { listenEvent } from './event';
import { openUrl, revealItemInDir } from './opener';
import { relaunch } from './process';
import { check, type DownloadEvent } from './updater';

afterEach(() => setTransport(null));

// A native side that answers each command from a table and records the calls.
function fakeNative(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const transport = vi.fn<Transport>(async (cmd, args) => {
    calls.push([cmd, args]);
    const answer = answers[cmd];
    if (!answer) return { err: `Command ${cmd} not allowed by ACL` };
    try {
      return { ok: await answer(args) };
    } catch (error) {
      return { err: String(error) };
    }
  });
  setTransport(transport);
  return calls;
}

describe('deep links', () => {
  it('reads the current link, null when the program started without one', async () => {
    fakeNative({ 'plugin:deep-link|get_current': () => ['penmar://auth?access_token=a'] });
    await expect(getCurrent()).resolves.toEqual(['penmar://auth?access_token=a']);
    fakeNative({ 'plugin:deep-link|get_current': () => null });
    await expect(getCurrent()).resolves.toBeNull();
  });

  it('hears the links of later starts once the listener is registered, until it stops', async () => {
    const calls = fakeNative({ 'plugin:event|listen': () => 17, 'plugin:event|unlisten': () => null });
    const received: string[][] = [];
    const stop = await onOpenUrl((urls) => received.push(urls));

    window.__penmarEvent!('deep-link://new-url', ['penmar://one', 'penmar://two']);
    window.__penmarEvent!('something-else', ['penmar://ignored']);
    stop();
    window.__penmarEvent!('deep-link://new-url', ['penmar://late']);

    expect(received).toEqual([['penmar://one', 'penmar://two']]);
    expect(calls[0]).toEqual([
      'plugin:event|listen',
      { event: 'deep-link://new-url', target: { kind: 'Any' }, handler: expect.any(Number) },
    ]);
    expect(calls[1]).toEqual(['plugin:event|unlisten', { event: 'deep-link://new-url', eventId: 17 }]);
  });

  it('rejects when the listener cannot be registered, and then hears nothing', async () => {
    fakeNative({});
    const handler = vi.fn();
    await expect(listenEvent('deep-link://new-url', handler)).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    window.__penmarEvent!('deep-link://new-url', ['penmar://x']);
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('the opener', () => {
  it('opens an address without naming a program and reveals files as a list', async () => {
    const calls = fakeNative({ 'plugin:opener|open_url': () => null, 'plugin:opener|reveal_item_in_dir': () => null });
    await openUrl('https://accounts.example.com/auth?nonce=n');
    await openUrl(new URL('mailto:writer@example.com'));
    await revealItemInDir('/home/writer/Documents/Penmar Exports/Night Train.epub');
    await revealItemInDir(['/a', '/b']);
    expect(calls).toEqual([
      ['plugin:opener|open_url', { url: 'https://accounts.example.com/auth?nonce=n' }],
      ['plugin:opener|open_url', { url: 'mailto:writer@example.com' }],
      ['plugin:opener|reveal_item_in_dir', { paths: ['/home/writer/Documents/Penmar Exports/Night Train.epub'] }],
      ['plugin:opener|reveal_item_in_dir', { paths: ['/a', '/b'] }],
    ]);
  });

  it('rejects with the native refusal', async () => {
    fakeNative({
      'plugin:opener|open_url': ({ url }) => {
        throw `Not allowed to open url ${url}`;
      },
    });
    await expect(openUrl('file:///etc/passwd')).rejects.toBe('Not allowed to open url file:///etc/passwd');
  });
});

describe('the updater', () => {
  const description = {
    rid: 3,
    currentVersion: '0.1.0',
    version: '0.2.0',
    date: '2026-05-01T12:00:00Z',
    body: 'Faster saving',
    rawJson: { version: '0.2.0' },
  };

  it('answers null when nothing newer is offered', async () => {
    const calls = fakeNative({ 'plugin:updater|check': () => null });
    await expect(check()).resolves.toBeNull();
    expect(calls).toEqual([['plugin:updater|check', {}]]);
  });

  it('downloads on a channel of its own and reports its messages in order until the call ends', async () => {
    let channelId = 0;
    const calls = fakeNative({
      'plugin:updater|check': () => description,
      'plugin:updater|download_and_install': ({ onEvent }) => {
        channelId = onEvent as number;
        // The native side sends every message before it answers.
        window.__penmarChannel!(channelId, { event: 'Started', data: { contentLength: 3 } });
        window.__penmarChannel!(channelId, { event: 'Progress', data: { chunkLength: 1 } });
        window.__penmarChannel!(channelId, { event: 'Progress', data: { chunkLength: 2 } });
        window.__penmarChannel!(channelId, { event: 'Finished' });
        return null;
      },
    });
    const update = await check();
    expect(update).toMatchObject(description);

    const events: DownloadEvent[] = [];
    await update!.downloadAndInstall((event) => events.push(event));
    expect(calls[1]).toEqual(['plugin:updater|download_and_install', { rid: 3, onEvent: channelId }]);
    expect(events).toEqual([
      { event: 'Started', data: { contentLength: 3 } },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Progress', data: { chunkLength: 2 } },
      { event: 'Finished' },
    ]);

    // The channel is closed with the call: a stray message reaches nobody.
    window.__penmarChannel!(channelId, { event: 'Finished' });
    expect(events).toHaveLength(4);
  });

  it('rejects with the failure and still closes its channel', async () => {
    let channelId = 0;
    fakeNative({
      'plugin:updater|check': () => description,
      'plugin:updater|download_and_install': ({ onEvent }) => {
        channelId = onEvent as number;
        throw "the package's signature does not match";
      },
    });
    const update = await check();
    const events: DownloadEvent[] = [];
    await expect(update!.downloadAndInstall((event) => events.push(event))).rejects.toBe(
      "the package's signature does not match",
    );
    window.__penmarChannel!(channelId, { event: 'Finished' });
    expect(events).toEqual([]);
  });

  it('keeps channels apart and survives a handler that throws', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const first: unknown[] = [];
    const one = new Channel((message) => first.push(message));
    const two = new Channel(() => {
      throw new Error('broken');
    });
    expect(one.id).not.toBe(two.id);
    window.__penmarChannel!(two.id, 'x');
    window.__penmarChannel!(one.id, 'y');
    expect(first).toEqual(['y']);
    expect(logged).toHaveBeenCalledOnce();
    one.close();
    two.close();
    logged.mockRestore();
  });
});

describe('process control', () => {
  it('asks for a restart without arguments', async () => {
    const calls = fakeNative({ 'plugin:process|restart': () => null });
    await relaunch();
    expect(calls).toEqual([['plugin:process|restart', {}]]);
  });
});
