// Bundles a benchmark's page script with Vite into one script that sets the global `name`, for a
// page the benchmark shows in a browser or a bare window.

import { fileURLToPath } from 'node:url';

import { build } from 'vite';

export async function bundleScript(entryUrl, name) {
  const bundle = await build({
    configFile: false,
    logLevel: 'silent',
    define: { 'process.env.NODE_ENV': '"production"' },
    build: {
      write: false,
      minify: true,
      lib: { entry: fileURLToPath(entryUrl), formats: ['iife'], name },
    },
  });
  return (Array.isArray(bundle) ? bundle[0] : bundle).output[0].code;
}
