// Added by the URL opener to the page before the page's own scripts run. A link that asks for a new
// window (target "_blank", or Ctrl or Shift held) to a web, mail or telephone address opens in the
// user's default application instead of being dropped by the web view, which opens no windows.
(() => {
  const openableSchemes = ['http:', 'https:', 'mailto:', 'tel:'];

  function firstAnchor(event) {
    return event.composedPath().find((node) => node instanceof Element && node.localName === 'a');
  }

  // Listening on the window in the bubbling phase lets every handler of the page run first, so a
  // click the page has cancelled is left alone.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = firstAnchor(event);
    if (!anchor) return;
    const address = anchor.getAttribute('href');
    if (!address) return;
    if (anchor.getAttribute('target') !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(address, document.baseURI);
    } catch {
      return;
    }
    if (!openableSchemes.includes(url.protocol)) return;
    event.preventDefault();
    // Id 0 is never waited for: the page's own calls count from 1, so this answer is dropped. The
    // bridge's handler is named after the run's token.
    const token = window.__penmarToken;
    window.webkit.messageHandlers[`penmar-${token}`].postMessage({
      id: 0,
      cmd: 'plugin:opener|open_url',
      args: { url: url.href },
      token,
    });
  });
})();
