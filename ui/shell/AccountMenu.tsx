import { useState } from 'react';

import { accountSite } from './hostedClient';
import { openUrl } from './shellFacilities';
import { useAccountStore } from './useAccountStore';

// The first character of the e-mail address in upper case, or "?" without one.
export function userInitial(email: string | undefined | null): string {
  const first = Array.from(email ?? '')[0];
  return first === undefined ? '?' : first.toUpperCase();
}

// The header's account widget: "Sign in", or the writer's initial with a
// small menu.
export default function AccountMenu() {
  const user = useAccountStore((state) => state.user);
  const openAuthModal = useAccountStore((state) => state.openAuthModal);
  const signOut = useAccountStore((state) => state.signOut);
  const [menuOpen, setMenuOpen] = useState(false);

  if (!user) {
    return (
      <button
        type="button"
        onClick={openAuthModal}
        className="rounded border border-stone-700 px-2.5 py-1 text-xs text-stone-500 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:border-stone-500 hover:text-stone-300"
      >
        Sign in
      </button>
    );
  }

  function manageAccount() {
    setMenuOpen(false);
    // Nothing to tell the writer if the browser cannot be opened; the menu
    // is already closed.
    openUrl(accountSite.accountPage).catch(() => {});
  }

  function signOutNow() {
    setMenuOpen(false);
    signOut().catch(() => {});
  }

  return (
    <div className="relative">
      <button
        type="button"
        aria-label="Account"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((open) => !open)}
        className="rounded px-2.5 py-1 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:bg-stone-800"
      >
        <span className="flex h-5 w-5 items-center justify-center rounded-full bg-stone-700 text-[10px] font-semibold text-stone-300">
          {userInitial(user.email)}
        </span>
      </button>
      {menuOpen && (
        <>
          <div data-testid="account-menu-layer" className="fixed inset-0 z-40" onClick={() => setMenuOpen(false)} />
          <div
            role="menu"
            className="absolute top-8 right-0 z-50 w-64 overflow-hidden rounded-xl border border-stone-700 bg-stone-900 text-xs shadow-2xl"
          >
            <div className="border-b border-stone-800 p-3">
              <p className="truncate text-stone-400">{user.email}</p>
            </div>
            <div className="py-1">
              <button
                type="button"
                role="menuitem"
                onClick={manageAccount}
                className="w-full px-3 py-2 text-left text-stone-400 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:bg-stone-800"
              >
                {`Manage account at ${accountSite.hostName}`}
              </button>
            </div>
            <div className="border-t border-stone-800">
              <button
                type="button"
                role="menuitem"
                onClick={signOutNow}
                className="w-full px-3 py-2.5 text-left text-stone-500 transition-[color,background-color,border-color] duration-150 ease-[ease] hover:bg-stone-800 hover:text-stone-300"
              >
                Sign out
              </button>
            </div>
          </div>
        </>
      )}
    </div>
  );
}
