// Decides the page's outside-service settings at build time. vite.config.ts
// runs this in Node; it lives beside config.ts so the names of the variables
// are written down in one place. Nothing here may touch the DOM.

export const settingNames = [
  'VITE_AI_PROXY_URL',
  'VITE_AI_SIGNING_KEY',
  'VITE_SUPABASE_URL',
  'VITE_SUPABASE_ANON_KEY',
  'VITE_SIGNIN_URL',
  'VITE_ACCOUNT_URL',
] as const;

export type SettingName = (typeof settingNames)[number];
export type BuildSettings = Record<SettingName, string>;

export const signingKeyLength = 32;

// Fake loopback values for development builds. Each one is recognisably not
// real so that a release build can refuse it.
export const devDefaults: Omit<BuildSettings, 'VITE_AI_SIGNING_KEY'> = {
  VITE_AI_PROXY_URL: 'http://127.0.0.1:8787/ai',
  VITE_SUPABASE_URL: 'http://127.0.0.1:54321',
  VITE_SUPABASE_ANON_KEY: 'dev-anon-key-not-a-secret',
  VITE_SIGNIN_URL: 'http://127.0.0.1:8788/signin',
  VITE_ACCOUNT_URL: 'http://127.0.0.1:8788/account',
};

const urlNames: SettingName[] = [
  'VITE_AI_PROXY_URL',
  'VITE_SUPABASE_URL',
  'VITE_SIGNIN_URL',
  'VITE_ACCOUNT_URL',
];

export interface ResolveOptions {
  release: boolean;
  // Only called for a development build without a key, so each such build
  // signs with its own key and no shared test key can leak into a release.
  randomSigningKey: () => string;
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return (
    host === 'localhost' ||
    host.endsWith('.localhost') ||
    host === '::1' ||
    host === '0.0.0.0' ||
    /^127\.\d+\.\d+\.\d+$/.test(host)
  );
}

// The key is used as text bytes for an HMAC on both ends, so anything but
// printable ASCII would make its byte length differ from its length here.
function signingKeyProblem(key: string): string | null {
  if (key.length !== signingKeyLength || !/^[\x21-\x7e]+$/.test(key)) {
    return `VITE_AI_SIGNING_KEY must be exactly ${signingKeyLength} printable ASCII characters (got ${key.length})`;
  }
  return null;
}

function releaseProblem(name: SettingName, value: string): string | null {
  if (name === 'VITE_AI_SIGNING_KEY') return null;
  if (value === devDefaults[name] || /not-a-secret/i.test(value)) {
    return `${name} is a development value`;
  }
  if (!urlNames.includes(name)) return null;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return `${name} is not a valid URL`;
  }
  if (isLoopbackHost(url.hostname)) return `${name} points at a loopback address`;
  if (url.protocol !== 'https:') return `${name} must use https`;
  return null;
}

// Returns the settings a build writes into the page, or throws one error
// that lists every problem so a release build can be fixed in one pass.
export function resolveBuildSettings(
  env: Record<string, string | undefined>,
  options: ResolveOptions,
): BuildSettings {
  const problems: string[] = [];
  const settings = {} as BuildSettings;

  for (const name of settingNames) {
    const given = env[name]?.trim() || undefined;
    let value: string;
    if (given !== undefined) {
      value = given;
    } else if (options.release) {
      problems.push(`${name} is not set`);
      continue;
    } else {
      value = name === 'VITE_AI_SIGNING_KEY' ? options.randomSigningKey() : devDefaults[name];
    }

    const problem =
      (name === 'VITE_AI_SIGNING_KEY' ? signingKeyProblem(value) : null) ??
      (options.release ? releaseProblem(name, value) : null);
    if (problem) problems.push(problem);
    settings[name] = value;
  }

  if (problems.length > 0) {
    const kind = options.release ? 'Release build refused' : 'Build refused';
    throw new Error(`${kind}:\n  - ${problems.join('\n  - ')}`);
  }
  return settings;
}
