import type { RealtimeChannel } from '@supabase/supabase-js';
import { create } from 'zustand';

import { tokensFromDeepLink, type HandoffTokens } from './authHandoff';
import { accountSite, hostedClient, hostedSessionKey } from './hostedClient';
import { currentDeepLinks, onNewDeepLinks, openUrl } from './shellFacilities';

// The signed-in user of the hosted service. The store holds the service's
// whole user record; the page reads only these two fields of it.
export interface AccountUser {
  id: string;
  email?: string;
}

interface AccountState {
  user: AccountUser | null;
  isAuthModalOpen: boolean;
  // False once init has read the stored session.
  isLoading: boolean;
  init: () => Promise<void>;
  openAuthModal: () => void;
  closeAuthModal: () => void;
  signOut: () => Promise<void>;
  startAuthFlow: () => Promise<void>;
}

// How long one sign-in attempt waits for the sign-in page's answer.
export const signInAttemptMs = 900_000;

// Sign-in attempts started in this page whose answer has not come yet. A
// deep link carries no nonce, so it cannot say which attempt it answers:
// while any attempt is pending a link is let in, and the first link that
// signs in ends them all. A link the service refuses (a used or expired
// token) ends nothing, so the correct link that follows is still taken
// until the attempts run out of time. A link that arrives with none pending
// was not asked for and is ignored.
const pendingAttempts = new Set<object>();

// The client keeps the session of a sign-out the service refused or never
// received. The writer asked to be signed out, so this machine forgets it all
// the same: the stored session goes, and the client's own sign-out on this
// machine, finding no session left to end at the service, clears the rest
// and reports the sign-out as it does for one the service accepted.
async function signOutOnThisMachine(): Promise<void> {
  localStorage.removeItem(hostedSessionKey);
  await hostedClient.auth.signOut({ scope: 'local' });
}

// Sets the session from handed-over tokens; on success the writer is signed
// in with it and the dialog closes. Resolves with whether it signed in, and
// rejects only when the call itself fails without an answer from the
// service.
async function signInWithTokens({ accessToken, refreshToken }: HandoffTokens): Promise<boolean> {
  const { data, error } = await hostedClient.auth.setSession({
    access_token: accessToken,
    refresh_token: refreshToken,
  });
  if (error || !data.session?.user) return false;
  useAccountStore.setState({ user: data.session.user });
  useAccountStore.setState({ isAuthModalOpen: false });
  return true;
}

function listenForTokens(channel: RealtimeChannel, attempt: object) {
  channel.on('broadcast', { event: 'tokens' }, (message) => {
    const payload: unknown = message.payload;
    if (typeof payload !== 'object' || payload === null) return;
    const { access_token: accessToken, refresh_token: refreshToken } = payload as Record<string, unknown>;
    // A token that is not a text counts as missing, which the service's
    // client answers with an error like any other bad pair.
    signInWithTokens({
      accessToken: typeof accessToken === 'string' ? accessToken : '',
      refreshToken: typeof refreshToken === 'string' ? refreshToken : '',
    }).then(
      () => {
        pendingAttempts.delete(attempt);
        void hostedClient.removeChannel(channel);
      },
      // The call failed without an answer: the message is dropped and the
      // attempt keeps listening until its time runs out.
      () => {},
    );
  });
}

// Takes a deep link as the sign-in hand-off. Never rejects, and leaves no
// trace of a link it ignores: the link holds the writer's tokens.
export async function handleAuthDeepLink(url: string): Promise<void> {
  try {
    const tokens = tokensFromDeepLink(url);
    if (!tokens || pendingAttempts.size === 0) return;
    if (await signInWithTokens(tokens)) pendingAttempts.clear();
  } catch {
    // Swallowed on purpose, see above.
  }
}

export const useAccountStore = create<AccountState>()((set) => ({
  user: null,
  isAuthModalOpen: false,
  isLoading: true,

  init: async () => {
    const { data } = await hostedClient.auth.getSession();
    if (data.session?.user) set({ user: data.session.user });
    set({ isLoading: false });

    hostedClient.auth.onAuthStateChange((_event, session) => {
      set({ user: session?.user ?? null });
    });

    currentDeepLinks().then(
      (urls) => {
        if (Array.isArray(urls) && urls.length > 0) void handleAuthDeepLink(urls[0]);
      },
      (error) => console.error(error),
    );

    onNewDeepLinks((urls) => {
      if (Array.isArray(urls) && typeof urls[0] === 'string' && urls[0] !== '') void handleAuthDeepLink(urls[0]);
    });
  },

  openAuthModal: () => set({ isAuthModalOpen: true }),
  closeAuthModal: () => set({ isAuthModalOpen: false }),

  signOut: async () => {
    const { error } = await hostedClient.auth.signOut();
    // The writer asked to be signed out; a service that could not be reached
    // or refused must not leave the session on this machine.
    if (error) await signOutOnThisMachine();
    set({ user: null });
  },

  startAuthFlow: async () => {
    const nonce = crypto.randomUUID();
    const attempt = {};
    pendingAttempts.add(attempt);

    // Subscribed before the browser opens, so the answer cannot come before
    // the page listens.
    const channel = hostedClient.channel(`auth:${nonce}`);
    listenForTokens(channel, attempt);
    channel.subscribe();

    setTimeout(() => {
      pendingAttempts.delete(attempt);
      void hostedClient.removeChannel(channel);
    }, signInAttemptMs);

    const page = new URL(accountSite.signInPage);
    page.searchParams.set('nonce', nonce);
    await openUrl(page.href);
  },
}));
