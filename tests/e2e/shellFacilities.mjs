// A page-side stand-in for the shell's facilities (deep links, opener,
// self-update, restart), for browser tests whose page talks to the test host
// that serves only the program's own commands. It wraps the harness's
// transport: every "plugin:" call is recorded and answered here, every other
// call still goes to the host.

// Runs in the page before its own scripts, after the harness's transport.
function wrapTransport(options) {
  const relay = window.__penmarTransport;
  const calls = [];
  let releaseDownload;
  let failDownload;
  window.__facilityCalls = calls;
  window.__finishDownload = () => releaseDownload?.();
  window.__failDownload = (text) => failDownload?.(text);

  window.__penmarTransport = async (cmd, args) => {
    if (!cmd.startsWith('plugin:')) return relay(cmd, args);
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    switch (cmd) {
      case 'plugin:updater|check':
        return { ok: options.update ?? null };
      case 'plugin:updater|download_and_install':
        // Held until the test finishes or fails it; progress is sent by the
        // test on the channel whose id is in onEvent.
        return new Promise((resolve) => {
          releaseDownload = () => resolve({ ok: null });
          failDownload = (text) => resolve({ err: text });
        });
      default:
        return { ok: null };
    }
  };
}

/**
 * Installs the stand-in for every page the context opens from now on.
 * Options: update (what the update check answers; null for none).
 */
export async function fakeShellFacilities(context, options = {}) {
  await context.addInitScript(wrapTransport, options);
}

export function facilityCalls(page, cmd) {
  return page.evaluate(
    (name) => window.__facilityCalls.filter((call) => call.cmd === name).map((call) => call.args),
    cmd,
  );
}

// What the shell would send the page as an event.
export function sendNativeEvent(page, event, payload) {
  return page.evaluate(([name, value]) => window.__penmarEvent(name, value), [event, payload]);
}

// What the shell would send on the channel whose id a call passed.
export function sendChannelMessage(page, channel, message) {
  return page.evaluate(([id, value]) => window.__penmarChannel(id, value), [channel, message]);
}
