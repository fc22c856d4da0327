import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import AccountMenu, { userInitial } from './AccountMenu';
import { setTransport } from './bridge';
import { installRecordingBridge } from './testBridge';
import { useAccountStore } from './useAccountStore';

const initialState = useAccountStore.getState();
let signOut: ReturnType<typeof vi.fn<() => Promise<void>>>;

beforeEach(() => {
  useAccountStore.setState(initialState, true);
  signOut = vi.fn(async () => {
    useAccountStore.setState({ user: null });
  });
  useAccountStore.setState({ signOut });
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const accountButton = () => screen.getByRole('button', { name: 'Account' });
const menu = () => screen.queryByRole('menu');

function signInAs(email?: string) {
  useAccountStore.setState({ user: { id: 'user-1', email } });
  render(<AccountMenu />);
}

describe('userInitial', () => {
  it.each<[string | undefined, string]>([
    ['mara@example.com', 'M'],
    ['Mara@example.com', 'M'],
    ['élise@example.com', 'É'],
    ['7seas@example.com', '7'],
    ['', '?'],
    [undefined, '?'],
  ])('of %j is %s', (email, initial) => {
    expect(userInitial(email)).toBe(initial);
  });
});

describe('AccountMenu', () => {
  it('offers "Sign in" without a user, which opens the sign-in dialog', () => {
    render(<AccountMenu />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    expect(useAccountStore.getState().isAuthModalOpen).toBe(true);
  });

  it('shows the initial of a signed-in user and toggles the menu with it', () => {
    signInAs('mara@example.com');
    expect(accountButton().textContent).toBe('M');
    expect(menu()).toBeNull();

    fireEvent.click(accountButton());
    expect(menu()!.textContent).toContain('mara@example.com');
    screen.getByRole('menuitem', { name: 'Manage account at 127.0.0.1' });
    screen.getByRole('menuitem', { name: 'Sign out' });
  });

  it('closes the open menu on a click anywhere outside it, the button included, but not on Escape', () => {
    signInAs('mara@example.com');
    fireEvent.click(accountButton());
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(menu()).not.toBeNull();

    fireEvent.click(screen.getByTestId('account-menu-layer'));
    expect(menu()).toBeNull();
  });

  it('opens the account page and closes the menu, saying nothing when the browser cannot be opened', async () => {
    const bridge = installRecordingBridge({
      'plugin:opener|open_url': () => {
        throw new Error('no browser');
      },
    });
    signInAs('mara@example.com');
    fireEvent.click(accountButton());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Manage account at 127.0.0.1' }));
    await settle();

    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ url: 'http://127.0.0.1:8788/account' }]);
    expect(menu()).toBeNull();
  });

  it('signs out from the menu and then offers "Sign in" again', async () => {
    signInAs('mara@example.com');
    fireEvent.click(accountButton());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    await settle();

    expect(signOut).toHaveBeenCalledTimes(1);
    screen.getByRole('button', { name: 'Sign in' });
  });

  it('keeps the signed-in widget when the sign-out throws', async () => {
    signOut.mockRejectedValueOnce(new Error('lock lost'));
    signInAs('mara@example.com');
    fireEvent.click(accountButton());
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    await settle();

    expect(menu()).toBeNull();
    expect(accountButton().textContent).toBe('M');
  });
});
