/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_AI_PROXY_URL: string;
  readonly VITE_AI_SIGNING_KEY: string;
  readonly VITE_SUPABASE_URL: string;
  readonly VITE_SUPABASE_ANON_KEY: string;
  readonly VITE_SIGNIN_URL: string;
  readonly VITE_ACCOUNT_URL: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
