import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import SignInModal from './SignInModal';
import { deferred } from './testBridge';
import { useAccountStore } from './useAccountStore';

const initialState = useAccountStore.getState();
let startAuthFlow: ReturnType<typeof vi.fn<() => Promise<void>>>;
let onClose: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  useAccountStore.setState(initialState, true);
  startAuthFlow = vi.fn(async () => {});
  onClose = vi.fn();
  useAccountStore.setState({ startAuthFlow });
});

afterEach(cleanup);

const continueButton = () => screen.getByRole('button', { name: 'Continue at 127.0.0.1 →' });
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

async function startWaiting() {
  fireEvent.click(continueButton());
  await settle();
}

describe('SignInModal', () => {
  it('shows the first view with the account site of this build', () => {
    render(<SignInModal onClose={onClose} />);
    expect(screen.getByRole('heading').textContent).toBe('Sign in to Penmar');
    screen.getByText(
      "Your account lives at 127.0.0.1. We'll open your browser to sign in — then bring you right back.",
    );
    expect(screen.getByAltText('Penmar').getAttribute('src')).toBe('/Penmar.svg');
  });

  it('starts one sign-in attempt per press and waits', async () => {
    render(<SignInModal onClose={onClose} />);
    await startWaiting();

    expect(startAuthFlow).toHaveBeenCalledTimes(1);
    screen.getByText('Waiting for sign-in…');
    screen.getByText('Complete sign-in in your browser. This window will update automatically.');
    expect(screen.getByAltText('Penmar')).toBeTruthy();
  });

  it('shows the waiting view while the browser is being opened and after it failed', async () => {
    const opening = deferred<void>();
    startAuthFlow.mockReturnValueOnce(opening.promise);
    render(<SignInModal onClose={onClose} />);
    fireEvent.click(continueButton());
    screen.getByText('Waiting for sign-in…');

    opening.reject('Not allowed to open url x');
    await settle();
    screen.getByText('Waiting for sign-in…');
  });

  it('goes back to the first view on "Cancel" and can start a second attempt', async () => {
    render(<SignInModal onClose={onClose} />);
    await startWaiting();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await startWaiting();
    expect(startAuthFlow).toHaveBeenCalledTimes(2);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each<[string, (backdrop: Element) => void]>([
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['a click on the backdrop', (backdrop) => fireEvent.click(backdrop)],
  ])('closes on %s in the first view only', async (_, act) => {
    render(<SignInModal onClose={onClose} />);
    const backdrop = screen.getByTestId('sign-in-backdrop');
    await startWaiting();
    act(backdrop);
    expect(onClose).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    act(backdrop);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('does not close on clicks inside the card or on other keys', () => {
    render(<SignInModal onClose={onClose} />);
    fireEvent.click(screen.getByRole('dialog'));
    fireEvent.click(screen.getByRole('heading'));
    fireEvent.keyDown(window, { key: 'Enter' });
    expect(onClose).not.toHaveBeenCalled();
  });

  it('stops listening for Escape once it is gone', () => {
    const { unmount } = render(<SignInModal onClose={onClose} />);
    unmount();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
  });
});
