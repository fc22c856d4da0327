import { afterEach, describe, expect, it, vi } from 'vitest';

import { invoke, listen, onBeforeClose, setTransport, type BridgeAnswer, type Transport } from './bridge';

afterEach(() => {
  setTransport(null);
  delete window.__penmarTransport;
  delete window.__penmarToken;
  delete window.webkit;
});

describe('invoke', () => {
  it('passes the command and its arguments, {} when none are given', async () => {
    const transport = vi.fn<Transport>(async () => ({ ok: null }));
    setTransport(transport);

    await invoke('list_projects');
    await invoke('load_chapter', { projectId: 'p1', chapterId: 'c1' });

    expect(transport.mock.calls).toEqual([
      ['list_projects', {}],
      ['load_chapter', { projectId: 'p1', chapterId: 'c1' }],
    ]);
  });

  it.each<[string, unknown]>([
    ['a list', [{ id: 'p1', title: 'Night Train' }]],
    ['an empty list', []],
    ['null', null],
    ['false', false],
    ['a string', 'saved'],
  ])('resolves with the result when it is %s', async (_, result) => {
    setTransport(async () => ({ ok: result }));
    await expect(invoke('any')).resolves.toEqual(result);
  });

  it.each<[string, () => Promise<BridgeAnswer>, string]>([
    ['an error answer', async () => ({ err: 'Project "Night Train" already exists' }), 'Project "Night Train" already exists'],
    ['an empty error answer', async () => ({ err: '' }), ''],
    ['a transport that throws an Error', async () => { throw new Error('Relay failed: HTTP 502'); }, 'Relay failed: HTTP 502'],
    ['a transport that rejects with text', () => Promise.reject('socket closed'), 'socket closed'],
    ['an answer with neither ok nor err', async () => ({}) as BridgeAnswer, 'Malformed answer to any'],
  ])('rejects with the error text unchanged for %s', async (_, transport, text) => {
    setTransport(transport);
    await expect(invoke('any')).rejects.toBe(text);
  });

  // Text parsed from an AI answer can hold half of a surrogate pair ("\ud83d"), which no
  // JSON reader on the native side accepts; such a call would never be answered.
  it('sends every text well-formed: a lone surrogate becomes U+FFFD, pairs and other values stay', async () => {
    const transport = vi.fn<Transport>(async () => ({ ok: null }));
    setTransport(transport);
    const nested = { when: 3, done: false, none: null, list: ['ok', 'tail \ud83d', 'head \ude00 end'] };

    await invoke('merge_worldbuilding', {
      projectId: 'p1',
      newEntities: [{ name: 'Mara \ud83d', description: 'Waves 🌊 and \udc00\ud800 twice' }],
      ['key \ud800']: nested,
    });

    expect(transport.mock.calls[0]).toEqual([
      'merge_worldbuilding',
      {
        projectId: 'p1',
        newEntities: [{ name: 'Mara \ufffd', description: 'Waves 🌊 and \ufffd\ufffd twice' }],
        ['key \ufffd']: { when: 3, done: false, none: null, list: ['ok', 'tail \ufffd', 'head \ufffd end'] },
      },
    ]);
    // The caller's own record is left as it was.
    expect(nested.list[1]).toBe('tail \ud83d');
  });

  it('prefers a transport set in code over one injected into the window', async () => {
    window.__penmarTransport = async () => ({ ok: 'injected' });
    await expect(invoke('any')).resolves.toBe('injected');

    setTransport(async () => ({ ok: 'set' }));
    await expect(invoke('any')).resolves.toBe('set');
  });
});

describe('the native web view transport', () => {
  function installNativeHandler(token = 'run-token') {
    const posted: Array<{ id: number; cmd: string; args: unknown; token: string }> = [];
    window.__penmarToken = token;
    window.webkit = { messageHandlers: { [`penmar-${token}`]: { postMessage: (message) => posted.push(message) } } };
    return posted;
  }

  it('rejects when the page runs without a native handler, or without the token that names it', async () => {
    await expect(invoke('list_projects')).rejects.toBe('No native bridge');
    installNativeHandler();
    delete window.__penmarToken;
    await expect(invoke('list_projects')).rejects.toBe('No native bridge');
  });

  it('posts the token and matches answers that arrive out of order by id', async () => {
    const posted = installNativeHandler();

    const first = invoke('list_projects');
    const second = invoke('load_chapter', { chapterId: 'c1' });
    expect(posted.map(({ cmd, args, token }) => ({ cmd, args, token }))).toEqual([
      { cmd: 'list_projects', args: {}, token: 'run-token' },
      { cmd: 'load_chapter', args: { chapterId: 'c1' }, token: 'run-token' },
    ]);
    expect(posted[0].id).not.toBe(posted[1].id);

    window.__penmarResolve!(posted[1].id, { err: 'Chapter not found' });
    window.__penmarResolve!(posted[0].id, { ok: [] });
    await expect(first).resolves.toEqual([]);
    await expect(second).rejects.toBe('Chapter not found');
  });

  it('ignores an answer for an id it is not waiting for', async () => {
    const posted = installNativeHandler();
    const call = invoke('list_projects');

    window.__penmarResolve!(posted[0].id + 1000, { ok: 'stray' });
    window.__penmarResolve!(posted[0].id, { ok: 'mine' });
    window.__penmarResolve!(posted[0].id, { ok: 'again' });
    await expect(call).resolves.toBe('mine');
  });

  it('rejects when posting the message fails', async () => {
    window.__penmarToken = 'run-token';
    window.webkit = {
      messageHandlers: { 'penmar-run-token': { postMessage: () => { throw new Error('handler gone'); } } },
    };
    await expect(invoke('list_projects')).rejects.toBe('handler gone');
  });
});

describe('events from the native side', () => {
  it('hands each payload to the listeners of that event only, until they stop listening', () => {
    const links: unknown[] = [];
    const others: unknown[] = [];
    const stopLinks = listen('deep-link://new-url', (payload) => links.push(payload));
    const stopOthers = listen('other', (payload) => others.push(payload));

    window.__penmarEvent!('deep-link://new-url', ['penmar://auth?code=1']);
    window.__penmarEvent!('unknown', { ignored: true });
    stopLinks();
    window.__penmarEvent!('deep-link://new-url', ['penmar://auth?code=2']);
    stopOthers();

    expect(links).toEqual([['penmar://auth?code=1']]);
    expect(others).toEqual([]);
  });

  it('still reaches the other listeners when one of them throws', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const reached: unknown[] = [];
    const stopFirst = listen('tick', () => {
      throw new Error('broken listener');
    });
    const stopSecond = listen('tick', (payload) => reached.push(payload));

    window.__penmarEvent!('tick', 1);

    expect(reached).toEqual([1]);
    expect(logged).toHaveBeenCalledOnce();
    stopFirst();
    stopSecond();
    logged.mockRestore();
  });
});

describe('work before the window closes', () => {
  it('settles only after every registered task, even one that fails', async () => {
    const finished: string[] = [];
    let finishSave!: () => void;
    const removeSave = onBeforeClose(
      () => new Promise<void>((resolve) => (finishSave = () => { finished.push('save'); resolve(); })),
    );
    const removeFailing = onBeforeClose(async () => {
      throw new Error('upload failed');
    });
    const removeRemoved = onBeforeClose(() => finished.push('removed'));
    removeRemoved();

    let closed = false;
    const closing = window.__penmarBeforeClose!().then(() => { closed = true; });
    await Promise.resolve();
    expect(closed).toBe(false);

    finishSave();
    await closing;
    expect(finished).toEqual(['save']);
    removeSave();
    removeFailing();
  });

  it('settles at once when nothing is pending', async () => {
    await expect(window.__penmarBeforeClose!()).resolves.toBeUndefined();
  });
});
