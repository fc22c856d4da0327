import { describe, expect, it } from 'vitest';

import { devDefaults, resolveBuildSettings, settingNames } from './buildSettings';

const releaseEnv = {
  VITE_AI_PROXY_URL: 'https://ai.example.com/v1',
  VITE_AI_SIGNING_KEY: 'Kq3vX9pL2mN8rT5wY7zA1bC4dE6fG0hJ',
  VITE_SUPABASE_URL: 'https://project.example.com',
  VITE_SUPABASE_ANON_KEY: 'eyJhbGciOiJIUzI1NiJ9.example',
  VITE_SIGNIN_URL: 'https://example.com/signin',
  VITE_ACCOUNT_URL: 'https://example.com/account',
};

const release = { release: true, randomSigningKey: () => 'r'.repeat(32) };

describe('a development build', () => {
  it('fills every unset setting with a loopback default and a fresh random key', () => {
    let drawn = 0;
    const keys = ['a'.repeat(32), 'b'.repeat(32)];
    const options = { release: false, randomSigningKey: () => keys[drawn++] };

    const first = resolveBuildSettings({}, options);
    const second = resolveBuildSettings({ VITE_AI_PROXY_URL: '  ' }, options);

    expect(first).toEqual({ ...devDefaults, VITE_AI_SIGNING_KEY: keys[0] });
    expect(second.VITE_AI_SIGNING_KEY).toBe(keys[1]);
    expect(second.VITE_AI_PROXY_URL).toBe(devDefaults.VITE_AI_PROXY_URL);
  });

  it('keeps values that are set', () => {
    const settings = resolveBuildSettings(
      { VITE_AI_PROXY_URL: 'http://127.0.0.1:9999/ai', VITE_AI_SIGNING_KEY: 'k'.repeat(32) },
      { release: false, randomSigningKey: () => { throw new Error('not needed'); } },
    );
    expect(settings.VITE_AI_PROXY_URL).toBe('http://127.0.0.1:9999/ai');
    expect(settings.VITE_AI_SIGNING_KEY).toBe('k'.repeat(32));
  });

  it.each([
    ['too short', 'k'.repeat(31)],
    ['too long', 'k'.repeat(33)],
    ['32 characters but more bytes', 'é'.repeat(32)],
    ['containing spaces', `${'k'.repeat(15)} ${'k'.repeat(16)}`],
  ])('refuses a signing key that is %s', (_, key) => {
    expect(() =>
      resolveBuildSettings({ VITE_AI_SIGNING_KEY: key }, { release: false, randomSigningKey: () => '' }),
    ).toThrow(/VITE_AI_SIGNING_KEY must be exactly 32 printable ASCII characters/);
  });
});

describe('a release build', () => {
  it('accepts complete, real-looking settings as given', () => {
    expect(resolveBuildSettings(releaseEnv, release)).toEqual(releaseEnv);
  });

  it.each<[string, Record<string, string | undefined>, RegExp]>([
    ['an unset proxy address', { VITE_AI_PROXY_URL: undefined }, /VITE_AI_PROXY_URL is not set/],
    ['an empty signing key', { VITE_AI_SIGNING_KEY: '' }, /VITE_AI_SIGNING_KEY is not set/],
    ['a 31-character signing key', { VITE_AI_SIGNING_KEY: 'k'.repeat(31) }, /VITE_AI_SIGNING_KEY must be exactly 32/],
    ['the development client key', { VITE_SUPABASE_ANON_KEY: devDefaults.VITE_SUPABASE_ANON_KEY }, /VITE_SUPABASE_ANON_KEY is a development value/],
    ['the development proxy address', { VITE_AI_PROXY_URL: devDefaults.VITE_AI_PROXY_URL }, /VITE_AI_PROXY_URL is a development value/],
    ['a 127.x address', { VITE_SUPABASE_URL: 'https://127.4.0.1:443' }, /VITE_SUPABASE_URL points at a loopback address/],
    ['localhost', { VITE_SIGNIN_URL: 'https://localhost/signin' }, /VITE_SIGNIN_URL points at a loopback address/],
    ['an IPv6 loopback address', { VITE_ACCOUNT_URL: 'https://[::1]:8443/account' }, /VITE_ACCOUNT_URL points at a loopback address/],
    ['plain http', { VITE_AI_PROXY_URL: 'http://ai.example.com' }, /VITE_AI_PROXY_URL must use https/],
    ['text that is no URL', { VITE_SIGNIN_URL: 'example.com/signin' }, /VITE_SIGNIN_URL is not a valid URL/],
  ])('refuses %s', (_, change, message) => {
    expect(() => resolveBuildSettings({ ...releaseEnv, ...change }, release)).toThrow(message);
  });

  it('names every missing setting at once and never draws a random key', () => {
    const options = { release: true, randomSigningKey: () => { throw new Error('drew a key'); } };
    expect(() => resolveBuildSettings({}, options)).toThrow(
      new RegExp(settingNames.map((name) => `${name} is not set`).join('[\\s\\S]*')),
    );
  });

  it('never puts a value into its error text', () => {
    const leaky = { ...releaseEnv, VITE_AI_SIGNING_KEY: 'secret-key-that-is-too-short' };
    expect(() => resolveBuildSettings(leaky, release)).toThrow(
      expect.objectContaining({ message: expect.not.stringContaining('secret-key') }),
    );
  });
});
