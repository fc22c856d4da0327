// The page's outside-service settings. vite.config.ts decides them when the
// page is built (see buildSettings.ts) and writes them into the bundle, so
// the page never reads them from anywhere at run time.

export interface PageSettings {
  readonly aiProxyUrl: string;
  // Exactly 32 ASCII characters; its text bytes are the HMAC key for
  // requests to the AI proxy.
  readonly aiSigningKey: string;
  readonly supabaseUrl: string;
  readonly supabaseAnonKey: string;
  readonly signinUrl: string;
  readonly accountUrl: string;
}

export const pageSettings: PageSettings = Object.freeze({
  aiProxyUrl: import.meta.env.VITE_AI_PROXY_URL,
  aiSigningKey: import.meta.env.VITE_AI_SIGNING_KEY,
  supabaseUrl: import.meta.env.VITE_SUPABASE_URL,
  supabaseAnonKey: import.meta.env.VITE_SUPABASE_ANON_KEY,
  signinUrl: import.meta.env.VITE_SIGNIN_URL,
  accountUrl: import.meta.env.VITE_ACCOUNT_URL,
});
