export interface SignInModalProps {
  onClose: () => void;
}

export default function SignInModal({ onClose }: SignInModalProps) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm">
      <div role="dialog" className="w-96 rounded-2xl border border-stone-700 bg-stone-900 p-6 shadow-2xl">
        <button type="button" onClick={onClose} className="text-lg leading-none text-stone-600 hover:text-stone-300">
          ×
        </button>
      </div>
    </div>
  );
}
