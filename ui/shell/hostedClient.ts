// The page's one client of the hosted sign-in and storage service. It is
// created when this module is first imported, which happens while the page's
// script is evaluated and before the frame is first drawn. Sign-in and the
// chapter backups share it, and with it the session it keeps in local
// storage and refreshes on its own.

import { createClient } from '@supabase/supabase-js';

import { pageSettings } from './config';

// Where the client keeps the session: the client's default key, named after
// the first label of the service's host name. Named here as well, so that
// sign-out can forget the session on this machine when the service cannot
// end it.
export const hostedSessionKey = `sb-${new URL(pageSettings.supabaseUrl).hostname.split('.')[0]}-auth-token`;

export const hostedClient = createClient(pageSettings.supabaseUrl, pageSettings.supabaseAnonKey, {
  auth: {
    // Sessions reach the page only through the sign-in hand-off, never in the
    // page's own address, so the client has no reason to read tokens from it.
    detectSessionInUrl: false,
    storage: globalThis.localStorage,
    storageKey: hostedSessionKey,
  },
});

// The sign-in page and the account page live on the maker's web site, whose
// host name the dialog and the menu show.
export const accountSite = {
  signInPage: pageSettings.signinUrl,
  accountPage: pageSettings.accountUrl,
  hostName: new URL(pageSettings.accountUrl).hostname,
};
