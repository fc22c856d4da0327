// A client of build/penmar-host for the benchmarks: one request at a time or many, with the host's
// peak resident memory read from /proc (VmHWM) and reset between operations, and what it holds now
// (VmRSS).
//
//   const host = startHost(home);
//   await host.call('open_project', { projectId });
//   host.resetPeak(); ...; host.peakKiB();

import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repoRoot = fileURLToPath(new URL('../', import.meta.url));
export const hostPath = resolve(process.env.PENMAR_HOST ?? join(repoRoot, 'build/penmar-host'));

export function startHost(home, extraEnv = {}) {
  const child = spawn(hostPath, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      XDG_DOCUMENTS_DIR: join(home, 'Documents'),
      ...extraEnv,
    },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    const answer = JSON.parse(line);
    waiting.get(answer.id)?.(answer);
    waiting.delete(answer.id);
  });
  const call = (cmd, args = {}) =>
    new Promise((resolveCall, reject) => {
      const id = nextId++;
      waiting.set(id, (answer) => ('err' in answer ? reject(new Error(`${cmd}: ${answer.err}`)) : resolveCall(answer.ok)));
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  const stop = () =>
    new Promise((resolveStop) => {
      if (child.exitCode !== null) return resolveStop();
      child.once('exit', resolveStop);
      child.stdin.end();
    });
  const status = () => readFileSync(`/proc/${child.pid}/status`, 'utf8');
  // Writing 5 to clear_refs sets the peak back to what the process holds now (Linux 4.0 and later).
  const resetPeak = () => writeFileSync(`/proc/${child.pid}/clear_refs`, '5');
  const peakKiB = () => Number(/VmHWM:\s+(\d+)/.exec(status())?.[1] ?? 0);
  const residentKiB = () => Number(/VmRSS:\s+(\d+)/.exec(status())?.[1] ?? 0);
  // For a host whose commands will never answer: it would wait for them at the end of its input.
  const kill = () =>
    new Promise((resolveKill) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolveKill();
      child.once('exit', resolveKill);
      child.kill('SIGKILL');
    });
  return { call, stop, kill, resetPeak, peakKiB, residentKiB, pid: child.pid };
}
