// What /proc tells about the program's process and its children: their parent and state, and the
// descriptors each holds.

import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

// The fields of /proc/<pid>/stat after the command's name, which may hold blanks and parentheses.
function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

// The processes whose parent is `pid`, each with its state ("Z" for one that ended and was not
// waited for) and its command's name as the system keeps it (at most 15 characters).
export function childrenOf(pid) {
  const children = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const fields = statFields(name);
    if (fields && Number(fields[1]) === pid) children.push({ pid: Number(name), state: fields[0], command: commandOf(name) });
  }
  return children;
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

// What each descriptor of `pid` names ("socket:[4711]", a path), by number; with `inheritable`,
// only those a program it starts would inherit: above standard error and without close-on-exec
// (O_CLOEXEC, 02000000 in the octal flags of /proc/<pid>/fdinfo).
export function descriptorsOf(pid, { inheritable = false } = {}) {
  const found = new Map();
  let names = [];
  try {
    names = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return found;
  }
  for (const name of names) {
    try {
      if (inheritable) {
        const flags = readFileSync(`/proc/${pid}/fdinfo/${name}`, 'utf8').match(/^flags:\s*([0-7]+)$/m)[1];
        if (Number(name) <= 2 || (parseInt(flags, 8) & 0o2000000) !== 0) continue;
      }
      found.set(Number(name), readlinkSync(`/proc/${pid}/fd/${name}`));
    } catch {
      // closed meanwhile
    }
  }
  return found;
}
