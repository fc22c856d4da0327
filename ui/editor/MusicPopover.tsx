import { useMusicStore } from './useMusicStore';

// Draws nothing while closed. While open, a transparent layer over the window
// closes the popover on a click beside the player's card.
export default function MusicPopover() {
  const isOpen = useMusicStore((state) => state.isOpen);
  const close = useMusicStore((state) => state.close);
  if (!isOpen) return null;
  return (
    <>
      <div className="fixed inset-0 z-40" onClick={close} />
      <div className="fixed top-12 right-4 z-50 w-64 rounded-xl border border-stone-700 bg-stone-900 p-4 shadow-2xl" />
    </>
  );
}
