import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the hosted service's client: it records what the store asks
// of it and lets each test decide the answers and deliver realtime messages.
const fake = vi.hoisted(() => {
  type Callback = (event: string, session: unknown) => void;
  type Handler = (message: unknown) => void;

  class FakeChannel {
    handlers: Array<{ type: string; event: string; handler: Handler }> = [];
    removed = false;
    constructor(
      readonly name: string,
      private readonly log: string[],
    ) {}
    on(type: string, filter: { event: string }, handler: Handler) {
      this.handlers.push({ type, event: filter.event, handler });
      return this;
    }
    subscribe() {
      this.log.push(`subscribe ${this.name}`);
      return this;
    }
    // What the realtime facility does with a broadcast on this channel.
    deliver(event: string, payload: unknown) {
      if (this.removed) return;
      for (const binding of this.handlers) {
        if (binding.type === 'broadcast' && binding.event === event) binding.handler({ type: 'broadcast', event, payload });
      }
    }
  }

  const state = {
    log: [] as string[],
    channels: [] as FakeChannel[],
    subscribers: [] as Callback[],
    storedSession: null as unknown,
  };
  const client = {
    auth: {
      getSession: vi.fn(async () => ({ data: { session: state.storedSession }, error: null })),
      onAuthStateChange: vi.fn((callback: Callback) => {
        state.subscribers.push(callback);
        return { data: { subscription: { unsubscribe() {} } } };
      }),
      setSession: vi.fn(),
      // The client's public sign-out: it asks the service to end the session
      // when there is one to end, and only when the service has ended it (or
      // there was none) does it remove the stored session and report it.
      signOut: vi.fn(),
    },
    channel: vi.fn((name: string) => {
      const channel = new FakeChannel(name, state.log);
      state.channels.push(channel);
      return channel;
    }),
    removeChannel: vi.fn(async (channel: FakeChannel) => {
      channel.removed = true;
      return 'ok';
    }),
  };
  return { state, client };
});

vi.mock('./hostedClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./hostedClient')>()),
  hostedClient: fake.client,
}));

import { setTransport } from './bridge';
import { hostedSessionKey } from './hostedClient';
import { deferred, installRecordingBridge } from './testBridge';
import { handleAuthDeepLink, signInAttemptMs, useAccountStore } from './useAccountStore';

const initialState = useAccountStore.getState();
const mara = { id: 'user-1', email: 'mara@example.com' };
const goodAccess = 'eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEifQ.c2lnbmF0dXJl';
const goodRefresh = 'r3fr3sh-t0ken';
const signInLink = `penmar://auth?access_token=${goodAccess}&refresh_token=${goodRefresh}`;
const sessionOf = (user: unknown) => ({ access_token: goodAccess, refresh_token: goodRefresh, user });

let bridge: ReturnType<typeof installRecordingBridge>;
let consoleCalls: unknown[][];

beforeEach(() => {
  vi.useFakeTimers();
  useAccountStore.setState(initialState, true);
  fake.state.log.length = 0;
  fake.state.channels.length = 0;
  fake.state.subscribers.length = 0;
  fake.state.storedSession = null;
  vi.clearAllMocks();
  fake.client.auth.setSession.mockImplementation(async () => ({
    data: { session: sessionOf(mara), user: mara },
    error: null,
  }));
  fake.client.auth.signOut.mockImplementation(async () => ({ error: null }));
  bridge = installRecordingBridge({
    'plugin:deep-link|get_current': () => null,
    'plugin:opener|open_url': () => {
      fake.state.log.push('open');
      return null;
    },
  });
  consoleCalls = [];
  for (const method of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => {
      consoleCalls.push(args);
    });
  }
});

afterEach(() => {
  // Every attempt a test started runs out, so none is pending in the next.
  vi.advanceTimersByTime(signInAttemptMs);
  vi.useRealTimers();
  vi.restoreAllMocks();
  setTransport(null);
});

const settle = () => vi.advanceTimersByTimeAsync(0);
const sendDeepLinkEvent = (payload: unknown) => window.__penmarEvent!('deep-link://new-url', payload);
const setSessionCalls = () => fake.client.auth.setSession.mock.calls.map(([tokens]) => tokens);

async function startAttempt() {
  await useAccountStore.getState().startAuthFlow();
  return fake.state.channels.at(-1)!;
}

describe('init', () => {
  it('restores the stored user, then follows the session and the deep links', async () => {
    fake.state.storedSession = sessionOf(mara);
    await useAccountStore.getState().init();

    expect(useAccountStore.getState()).toMatchObject({ user: mara, isLoading: false });
    expect(fake.client.auth.onAuthStateChange).toHaveBeenCalledTimes(1);
    expect(bridge.callsOf('plugin:deep-link|get_current')).toEqual([{}]);
  });

  it('starts signed out without a stored session', async () => {
    await useAccountStore.getState().init();
    expect(useAccountStore.getState()).toMatchObject({ user: null, isLoading: false });
  });

  it('stops at the first step when reading the stored session throws', async () => {
    fake.client.auth.getSession.mockRejectedValueOnce(new Error('storage unavailable'));
    await expect(useAccountStore.getState().init()).rejects.toThrow('storage unavailable');

    expect(useAccountStore.getState().isLoading).toBe(true);
    expect(fake.client.auth.onAuthStateChange).not.toHaveBeenCalled();
    expect(bridge.commands()).toEqual([]);
  });

  it('sets the user from every reported session change', async () => {
    await useAccountStore.getState().init();
    const [report] = fake.state.subscribers;

    report('SIGNED_IN', sessionOf(mara));
    expect(useAccountStore.getState().user).toEqual(mara);
    report('TOKEN_REFRESHED', { access_token: 'x', user: null });
    expect(useAccountStore.getState().user).toBeNull();
    report('USER_UPDATED', sessionOf({ ...mara, email: 'mara@harbour.example' }));
    expect(useAccountStore.getState().user?.email).toBe('mara@harbour.example');
    report('SIGNED_OUT', null);
    expect(useAccountStore.getState().user).toBeNull();
  });

  it('resolves without waiting for the current deep link', async () => {
    const held = deferred();
    bridge.handlers['plugin:deep-link|get_current'] = () => held.promise;
    await useAccountStore.getState().init();
    expect(useAccountStore.getState().isLoading).toBe(false);
    held.resolve(null);
  });

  it('logs a failed request for the current deep link as an error and still takes later links', async () => {
    bridge.handlers['plugin:deep-link|get_current'] = () => {
      throw new Error('Command plugin:deep-link|get_current not allowed by ACL');
    };
    await useAccountStore.getState().init();
    await settle();
    expect(consoleCalls).toEqual([['Command plugin:deep-link|get_current not allowed by ACL']]);

    await startAttempt();
    sendDeepLinkEvent([signInLink]);
    await settle();
    expect(useAccountStore.getState().user).toEqual(mara);
  });

  it('ignores a sign-in link the program was started with: no attempt of this page asked for it', async () => {
    bridge.handlers['plugin:deep-link|get_current'] = () => [signInLink];
    await useAccountStore.getState().init();
    await settle();
    expect(fake.client.auth.setSession).not.toHaveBeenCalled();
    expect(useAccountStore.getState().user).toBeNull();
  });
});

describe('deep links', () => {
  beforeEach(async () => {
    await useAccountStore.getState().init();
  });

  it.each<[string, string, { access_token: string; refresh_token: string } | null]>([
    ['a sign-in link', signInLink, { access_token: goodAccess, refresh_token: goodRefresh }],
    [
      'a link with a path and further keys',
      `penmar://auth/callback?state=x&refresh_token=${goodRefresh}&access_token=${goodAccess}`,
      { access_token: goodAccess, refresh_token: goodRefresh },
    ],
    [
      'tokens written with escapes',
      `penmar://auth?access_token=${goodAccess.replace('.', '%2E')}&refresh_token=r%2B1`,
      { access_token: goodAccess, refresh_token: 'r+1' },
    ],
    ['another host', `penmar://account?access_token=${goodAccess}&refresh_token=${goodRefresh}`, null],
    ['the host with a port', `penmar://auth:8080?access_token=${goodAccess}&refresh_token=${goodRefresh}`, null],
    ['only the access token', `penmar://auth?access_token=${goodAccess}`, null],
    ['only the refresh token', `penmar://auth?refresh_token=${goodRefresh}`, null],
    ['an empty token', `penmar://auth?access_token=&refresh_token=${goodRefresh}`, null],
    ['text that is not a URL', 'auth access_token refresh_token', null],
    ['an access token that is no signed token', `penmar://auth?access_token=abc&refresh_token=${goodRefresh}`, null],
    ['a refresh token with a space', `penmar://auth?access_token=${goodAccess}&refresh_token=r%201`, null],
    ['a refresh token far too long', `penmar://auth?access_token=${goodAccess}&refresh_token=${'r'.repeat(1025)}`, null],
  ])('while an attempt is pending, %s', async (_, url, expected) => {
    useAccountStore.getState().openAuthModal();
    await startAttempt();

    await handleAuthDeepLink(url);

    expect(setSessionCalls()).toEqual(expected ? [expected] : []);
    expect(useAccountStore.getState().user).toEqual(expected ? mara : null);
    expect(useAccountStore.getState().isAuthModalOpen).toBe(!expected);
    expect(consoleCalls).toEqual([]);
  });

  it('ignores a link when no attempt of this page is pending', async () => {
    await handleAuthDeepLink(signInLink);
    expect(fake.client.auth.setSession).not.toHaveBeenCalled();
  });

  it('takes one link per pending attempt, never a second one', async () => {
    await startAttempt();
    await handleAuthDeepLink(signInLink);
    useAccountStore.setState({ user: null });
    await handleAuthDeepLink(signInLink);

    expect(fake.client.auth.setSession).toHaveBeenCalledTimes(1);
    expect(useAccountStore.getState().user).toBeNull();
  });

  it('ignores a link once the attempt has run out of time', async () => {
    await startAttempt();
    vi.advanceTimersByTime(signInAttemptMs);
    await handleAuthDeepLink(signInLink);
    expect(fake.client.auth.setSession).not.toHaveBeenCalled();
  });

  it('ignores a link once the attempt was answered on its channel', async () => {
    const channel = await startAttempt();
    channel.deliver('tokens', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();
    await handleAuthDeepLink(signInLink);
    expect(fake.client.auth.setSession).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => Promise<unknown>]>([
    ['answers with an error', async () => ({ data: { session: null, user: null }, error: { status: 403 } })],
    ['answers without a user', async () => ({ data: { session: { access_token: 'x', user: null }, user: null }, error: null })],
    [
      'rejects',
      async () => {
        throw new TypeError('Failed to fetch');
      },
    ],
  ])('leaves everything as it was, without a trace, when setting the session %s, and the attempt waits for the next link', async (_, answer) => {
    fake.client.auth.setSession.mockImplementationOnce(answer);
    useAccountStore.getState().openAuthModal();
    await startAttempt();

    await expect(handleAuthDeepLink(signInLink)).resolves.toBeUndefined();
    expect(useAccountStore.getState()).toMatchObject({ user: null, isAuthModalOpen: true });
    expect(consoleCalls).toEqual([]);

    await handleAuthDeepLink(signInLink);
    expect(useAccountStore.getState()).toMatchObject({ user: mara, isAuthModalOpen: false });
  });

  it('takes the correct link that follows an expired one before the service has answered it', async () => {
    const expired = deferred<unknown>();
    fake.client.auth.setSession.mockImplementationOnce(() => expired.promise);
    await startAttempt();

    const first = handleAuthDeepLink(signInLink.replace(goodRefresh, 'used-up'));
    await handleAuthDeepLink(signInLink);
    expired.resolve({ data: { session: null, user: null }, error: { status: 400 } });
    await first;

    expect(setSessionCalls()).toEqual([
      { access_token: goodAccess, refresh_token: 'used-up' },
      { access_token: goodAccess, refresh_token: goodRefresh },
    ]);
    expect(useAccountStore.getState().user).toEqual(mara);
  });

  it.each<[string, unknown, boolean]>([
    ['a sign-in link first', [signInLink, 'penmar://other'], true],
    ['a sign-in link only second', ['penmar://other', signInLink], false],
    ['an empty first URL', ['', signInLink], false],
    ['an empty list', [], false],
    ['no list', signInLink, false],
  ])('an event with %s', async (_, payload, signsIn) => {
    await startAttempt();
    sendDeepLinkEvent(payload);
    await settle();
    expect(useAccountStore.getState().user).toEqual(signsIn ? mara : null);
  });
});

describe('startAuthFlow', () => {
  it('listens on a channel named after a fresh nonce before it opens the sign-in page with that nonce', async () => {
    await useAccountStore.getState().startAuthFlow();
    await useAccountStore.getState().startAuthFlow();

    const [first, second] = fake.state.channels.map((channel) => channel.name);
    const nonceOf = (name: string) => name.slice('auth:'.length);
    for (const name of [first, second]) {
      expect(name).toMatch(/^auth:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
    expect(first).not.toBe(second);
    expect(fake.state.log).toEqual([`subscribe ${first}`, 'open', `subscribe ${second}`, 'open']);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([
      { url: `http://127.0.0.1:8788/signin?nonce=${nonceOf(first)}` },
      { url: `http://127.0.0.1:8788/signin?nonce=${nonceOf(second)}` },
    ]);
    expect(fake.state.channels[0].removed).toBe(false);
  });

  it('signs in with the tokens of a "tokens" message, closes the dialog and ends the attempt', async () => {
    useAccountStore.getState().openAuthModal();
    const channel = await startAttempt();

    channel.deliver('tokens', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();

    expect(setSessionCalls()).toEqual([{ access_token: goodAccess, refresh_token: goodRefresh }]);
    expect(useAccountStore.getState()).toMatchObject({ user: mara, isAuthModalOpen: false });
    expect(channel.removed).toBe(true);
  });

  it('ignores broadcasts of other events', async () => {
    const channel = await startAttempt();
    channel.deliver('hello', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();
    expect(fake.client.auth.setSession).not.toHaveBeenCalled();
  });

  it('ends the attempt when the tokens do not give a session, so a second message is not heard', async () => {
    fake.client.auth.setSession.mockResolvedValueOnce({ data: { session: null, user: null }, error: { status: 400 } });
    useAccountStore.getState().openAuthModal();
    const channel = await startAttempt();

    channel.deliver('tokens', { access_token: 'bad', refresh_token: 'bad' });
    await settle();
    expect(channel.removed).toBe(true);
    expect(useAccountStore.getState()).toMatchObject({ user: null, isAuthModalOpen: true });

    channel.deliver('tokens', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();
    expect(fake.client.auth.setSession).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown]>([
    ['a text', 'tokens'],
    ['null', null],
  ])('drops a message whose payload is %s and keeps listening', async (_, payload) => {
    const channel = await startAttempt();
    channel.deliver('tokens', payload);
    await settle();
    expect(fake.client.auth.setSession).not.toHaveBeenCalled();
    expect(channel.removed).toBe(false);
  });

  it('passes tokens that are not texts as missing ones', async () => {
    const channel = await startAttempt();
    channel.deliver('tokens', { access_token: 42 });
    await settle();
    expect(setSessionCalls()).toEqual([{ access_token: '', refresh_token: '' }]);
  });

  it('keeps listening when setting the session fails without an answer', async () => {
    fake.client.auth.setSession.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    const channel = await startAttempt();
    channel.deliver('tokens', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();
    expect(channel.removed).toBe(false);

    channel.deliver('tokens', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();
    expect(useAccountStore.getState().user).toEqual(mara);
  });

  it('removes the channel after 900,000 ms without an answer', async () => {
    const channel = await startAttempt();
    vi.advanceTimersByTime(signInAttemptMs - 1);
    expect(channel.removed).toBe(false);
    vi.advanceTimersByTime(1);
    expect(channel.removed).toBe(true);
  });

  it('rejects with the opener\'s error and keeps listening when the browser cannot be opened', async () => {
    bridge.handlers['plugin:opener|open_url'] = () => {
      throw new Error('Not allowed to open url x');
    };
    await expect(useAccountStore.getState().startAuthFlow()).rejects.toBe('Not allowed to open url x');
    const [channel] = fake.state.channels;
    channel.deliver('tokens', { access_token: goodAccess, refresh_token: goodRefresh });
    await settle();
    expect(useAccountStore.getState().user).toEqual(mara);
  });
});

describe('signOut', () => {
  const storedSession = () => localStorage.getItem(hostedSessionKey);
  // What the service answers the sign-out of a stored session; without one
  // the client asks nothing and signs out on this machine.
  function serviceAnswers(answer: unknown) {
    fake.client.auth.signOut.mockImplementation(async () => {
      if (storedSession() === null) return { error: null };
      if (answer === null) localStorage.removeItem(hostedSessionKey);
      return answer === null ? { error: null } : { error: answer };
    });
  }

  beforeEach(() => {
    useAccountStore.setState({ user: mara });
    localStorage.setItem(hostedSessionKey, JSON.stringify(sessionOf(mara)));
  });
  afterEach(() => localStorage.clear());

  it.each<[string, unknown, unknown[][]]>([
    ['accepted by the service', null, [[]]],
    ['refused by the service', { name: 'AuthApiError', status: 500 }, [[], [{ scope: 'local' }]]],
    ['that cannot reach the service', { name: 'AuthRetryableFetchError', status: 0 }, [[], [{ scope: 'local' }]]],
  ])('a sign-out %s leaves no session behind', async (_, answer, calls) => {
    serviceAnswers(answer);
    await useAccountStore.getState().signOut();

    // Every session of the writer is ended where the service can; this
    // machine's is forgotten in any case, through the client's own sign-out.
    expect(fake.client.auth.signOut.mock.calls).toEqual(calls);
    expect(storedSession()).toBeNull();
    expect(useAccountStore.getState().user).toBeNull();
  });

  it('keeps showing the user until the local session is gone', async () => {
    serviceAnswers({ status: 500 });
    const local = deferred<{ error: null }>();
    fake.client.auth.signOut.mockImplementationOnce(async () => ({ error: { status: 500 } })).mockReturnValueOnce(local.promise);

    const signingOut = useAccountStore.getState().signOut();
    await settle();
    expect(useAccountStore.getState().user).toEqual(mara);
    local.resolve({ error: null });
    await signingOut;
    expect(useAccountStore.getState().user).toBeNull();
  });

  it('leaves the user as it was when the sign-out call throws', async () => {
    fake.client.auth.signOut.mockRejectedValueOnce(new Error('lock lost'));
    await expect(useAccountStore.getState().signOut()).rejects.toThrow('lock lost');
    expect(useAccountStore.getState().user).toEqual(mara);
  });
});

describe('the sign-in dialog flag', () => {
  it('opens and closes', () => {
    useAccountStore.getState().openAuthModal();
    expect(useAccountStore.getState().isAuthModalOpen).toBe(true);
    useAccountStore.getState().closeAuthModal();
    expect(useAccountStore.getState().isAuthModalOpen).toBe(false);
  });
});
