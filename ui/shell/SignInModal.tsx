import { useEffect, useState, type MouseEvent } from 'react';

import { accountSite } from './hostedClient';
import { useAccountStore } from './useAccountStore';
import { useDialogFocus } from './useDialogFocus';

export interface SignInModalProps {
  onClose: () => void;
}

// Sign-in happens in the writer's browser. The dialog starts an attempt and
// then waits; the account store closes it when a session arrives.
export default function SignInModal({ onClose }: SignInModalProps) {
  const startAuthFlow = useAccountStore((state) => state.startAuthFlow);
  const [waiting, setWaiting] = useState(false);
  const dialog = useDialogFocus<HTMLDivElement>();

  useEffect(() => {
    function onKeyDown(event: KeyboardEvent) {
      if (event.key === 'Escape' && !waiting) onClose();
    }
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [waiting, onClose]);

  function onBackdropClick(event: MouseEvent) {
    if (event.target === event.currentTarget && !waiting) onClose();
  }

  async function onContinue() {
    setWaiting(true);
    try {
      await startAuthFlow();
    } catch {
      // The browser could not be opened. The waiting view stays, and the
      // attempt keeps listening in case the writer signs in anyway.
    }
  }

  return (
    <div
      ref={dialog}
      data-testid="sign-in-backdrop"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/70 backdrop-blur-sm"
      onClick={onBackdropClick}
    >
      <div
        role="dialog"
        aria-label="Sign in to Penmar"
        className="flex w-full max-w-sm flex-col gap-6 rounded-xl border border-stone-700 bg-stone-900 p-8 shadow-2xl"
      >
        <img src="/Penmar.svg" alt="Penmar" width={48} height={48} className="mx-auto h-12 w-12" />
        {waiting ? (
          <div className="flex flex-col items-center gap-4 py-2 text-center">
            <div className="flex gap-1.5">
              {[0, 150, 300].map((delay) => (
                <span
                  key={delay}
                  className="h-2 w-2 animate-bounce rounded-full bg-amber-500"
                  style={{ animationDelay: `${delay}ms` }}
                />
              ))}
            </div>
            <div>
              <p className="text-sm font-medium text-stone-200">Waiting for sign-in…</p>
              <p className="mt-1 text-xs text-stone-500">
                Complete sign-in in your browser. This window will update automatically.
              </p>
            </div>
            <button
              type="button"
              onClick={() => setWaiting(false)}
              className="text-[11px] text-stone-600 underline transition-[color,background-color,border-color] duration-150 ease-[ease] hover:text-stone-400"
            >
              Cancel
            </button>
          </div>
        ) : (
          <>
            <div className="text-center">
              <h2 className="text-base font-semibold text-stone-100">Sign in to Penmar</h2>
              <p className="mt-1.5 text-xs leading-relaxed text-stone-500">
                {`Your account lives at ${accountSite.hostName}. We'll open your browser to sign in — then bring you right back.`}
              </p>
            </div>
            <button
              type="button"
              onClick={onContinue}
              className="w-full rounded-lg bg-amber-600 py-2.5 text-sm font-medium text-white transition-[color,background-color,border-color] duration-150 ease-[ease] hover:bg-amber-500"
            >
              {`Continue at ${accountSite.hostName} →`}
            </button>
          </>
        )}
      </div>
    </div>
  );
}
