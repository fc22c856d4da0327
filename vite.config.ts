import { randomBytes } from 'node:crypto';
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

import { resolveBuildSettings, type BuildSettings } from './ui/shell/buildSettings.ts';

const repoRoot = dirname(fileURLToPath(import.meta.url));
const buildDir = resolve(repoRoot, 'build');

// Test doubles read the values a development build used from here, so a
// double can check the signature the page computes with this build's key.
function writeSettingsForDoubles(settings: BuildSettings): void {
  const target = resolve(buildDir, 'page-settings.json');
  const temporary = `${target}.${process.pid}.tmp`;
  mkdirSync(buildDir, { recursive: true });
  writeFileSync(temporary, `${JSON.stringify(settings, null, 2)}\n`, { mode: 0o600 });
  renameSync(temporary, target);
}

function pageSettingsDefines(): Record<string, string> {
  const release = process.env.PENMAR_RELEASE === '1';
  const settings = resolveBuildSettings(process.env, {
    release,
    // 24 random bytes are exactly 32 base64url characters.
    randomSigningKey: () => randomBytes(24).toString('base64url'),
  });
  // A release build's values come from its environment; there is no reason
  // to leave a second copy of them on disk.
  if (!release) writeSettingsForDoubles(settings);
  return Object.fromEntries(
    Object.entries(settings).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
  );
}

export default defineConfig(({ isPreview }) => ({
  root: resolve(repoRoot, 'ui'),
  // The program loads the page from its own URL scheme, so every asset URL
  // must be relative to index.html.
  base: './',
  plugins: [react(), tailwindcss()],
  // Previewing serves an existing build; deciding new settings then would
  // overwrite the key that build was made with.
  define: isPreview ? {} : pageSettingsDefines(),
  build: {
    outDir: resolve(buildDir, 'page'),
    emptyOutDir: true,
  },
  // scripts/dev: a development build of the program shows the page from here,
  // with hot reload. Only this address is its own page, so the port is fixed.
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
}));
