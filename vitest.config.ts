import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

import { devDefaults } from './ui/shell/buildSettings.ts';

// Dates and numbers in tests must not depend on the machine they run on.
// The test workers are started after this, so they inherit these.
process.env.TZ = 'UTC';
process.env.LANG = 'en_US.UTF-8';
process.env.LC_ALL = 'en_US.UTF-8';

const repoRoot = dirname(fileURLToPath(import.meta.url));

// Unit tests get fixed fake settings instead of a build's: they never reach a
// real service, and a test run must not overwrite build/page-settings.json.
const testSettings = { ...devDefaults, VITE_AI_SIGNING_KEY: 'unit-test-signing-key-0123456789' };

export default defineConfig({
  root: repoRoot,
  plugins: [react()],
  define: Object.fromEntries(
    Object.entries(testSettings).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
  ),
  test: {
    environment: 'jsdom',
    include: ['ui/**/*.test.{ts,tsx}', 'src/**/*.test.ts'],
    pool: 'forks',
    env: { TZ: 'UTC', LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' },
  },
});
