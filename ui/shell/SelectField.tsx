import { ChevronDown } from 'lucide-react';
import type { SelectHTMLAttributes } from 'react';

// A drop-down drawn by the page, not by the system: the window's engine
// paints its own light box under a select it draws, whatever colours the
// page gives it, and the page's light text would vanish on it in the dark
// theme. `className` styles the field; the arrow is the page's own.
export function SelectField({ className = '', wrapperClassName = '', ...props }: SelectHTMLAttributes<HTMLSelectElement> & { wrapperClassName?: string }) {
  return (
    <div className={`relative ${wrapperClassName}`}>
      <select {...props} className={`${className} appearance-none pr-8`} />
      <ChevronDown size={14} aria-hidden="true" className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-stone-400" />
    </div>
  );
}
