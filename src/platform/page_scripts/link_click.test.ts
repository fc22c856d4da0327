import { afterEach, beforeAll, describe, expect, it } from 'vitest';

// The script the program adds to the page, run here as the web view runs it: once per document.
import script from './link_click.js?raw';

interface Posted {
  id: number;
  cmd: string;
  args: { url: string };
  token: string;
}

const posted: Posted[] = [];
let lastClickPrevented = false;

beforeAll(() => {
  window.__penmarToken = 'run-token';
  window.webkit = {
    messageHandlers: { 'penmar-run-token': { postMessage: (message) => posted.push(message as Posted) } },
  };
  window.eval(script);
  // Runs after the script's listener: records what it decided, then keeps jsdom from navigating.
  window.addEventListener('click', (event) => {
    lastClickPrevented = event.defaultPrevented;
    event.preventDefault();
  });
});

afterEach(() => {
  posted.length = 0;
  document.head.innerHTML = '';
  document.body.innerHTML = '';
});

function anchor(attributes: Record<string, string>): HTMLAnchorElement {
  const element = document.createElement('a');
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  element.append(document.createElement('span'));
  document.body.append(element);
  return element;
}

function click(target: Element, init: MouseEventInit = {}): void {
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...init }));
}

describe('the link-click script of the URL opener', () => {
  it.each<[string, Record<string, string>, MouseEventInit, string | null]>([
    ['an https link with target _blank', { href: 'https://example.com/page', target: '_blank' }, {}, 'https://example.com/page'],
    ['an http link with target _blank', { href: 'http://example.com', target: '_blank' }, {}, 'http://example.com/'],
    ['a mail link with target _blank', { href: 'mailto:ed@example.com', target: '_blank' }, {}, 'mailto:ed@example.com'],
    ['a telephone link with target _blank', { href: 'tel:+441234', target: '_blank' }, {}, 'tel:+441234'],
    ['an https link with Ctrl held', { href: 'https://example.com/' }, { ctrlKey: true }, 'https://example.com/'],
    ['an https link with Shift held', { href: 'https://example.com/' }, { shiftKey: true }, 'https://example.com/'],
    ['an https link without _blank, Ctrl or Shift', { href: 'https://example.com/' }, {}, null],
    ['a file link with target _blank', { href: 'file:///etc/passwd', target: '_blank' }, {}, null],
    ['a script link with target _blank', { href: 'javascript:void(0)', target: '_blank' }, {}, null],
    ['a deep link with target _blank', { href: 'penmar://auth?code=1', target: '_blank' }, {}, null],
    ['an https link with target _blank and Meta held', { href: 'https://example.com/', target: '_blank' }, { metaKey: true }, null],
    ['an https link with target _blank and Alt held', { href: 'https://example.com/', target: '_blank' }, { altKey: true }, null],
    ['an https link with target _blank, middle button', { href: 'https://example.com/', target: '_blank' }, { button: 1 }, null],
    ['an anchor without an address', { target: '_blank' }, {}, null],
    ['an anchor with an empty address', { href: '', target: '_blank' }, {}, null],
  ])('%s', (_, attributes, init, opened) => {
    click(anchor(attributes), init);
    expect(posted).toEqual(opened === null ? [] : [{ id: 0, cmd: 'plugin:opener|open_url', args: { url: opened }, token: 'run-token' }]);
    expect(lastClickPrevented).toBe(opened !== null);
  });

  it('finds the anchor from a click on an element inside it', () => {
    click(anchor({ href: 'https://example.com/', target: '_blank' }).firstElementChild!);
    expect(posted.map((message) => message.args.url)).toEqual(['https://example.com/']);
  });

  it('finds an anchor inside a shadow root', () => {
    const host = document.createElement('div');
    document.body.append(host);
    const inner = document.createElement('a');
    inner.setAttribute('href', 'https://example.com/shadow');
    inner.setAttribute('target', '_blank');
    host.attachShadow({ mode: 'open' }).append(inner);
    click(inner);
    expect(posted.map((message) => message.args.url)).toEqual(['https://example.com/shadow']);
  });

  it('resolves a relative address against the page, which is not a web address', () => {
    document.head.innerHTML = '<base href="penmar-app://localhost/index.html">';
    click(anchor({ href: 'help.html', target: '_blank' }));
    expect(posted).toEqual([]);
  });

  it('leaves a click alone that the page has already cancelled', () => {
    const link = anchor({ href: 'https://example.com/', target: '_blank' });
    link.addEventListener('click', (event) => event.preventDefault());
    click(link);
    expect(posted).toEqual([]);
  });
});
