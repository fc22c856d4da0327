import { useRef, useState, type FormEvent } from 'react';

import { SelectField } from './SelectField';
import { useDialogFocus } from './useDialogFocus';
import { useProjectStore } from './useProjectStore';
import { useTourStore } from './useTourStore';

export const genres = ['Novel', 'Screenplay', 'Light Novel', 'Short Story', 'Novella', 'Graphic Novel', 'Other'];

export interface NewProjectDialogProps {
  onClose: () => void;
}

// No close button, no Escape and no click beside the panel: a writer leaves
// it only by creating a project or by "Cancel".
export default function NewProjectDialog({ onClose }: NewProjectDialogProps) {
  const createProject = useProjectStore((state) => state.createProject);
  // While the guided tour shows, its own dimming lies over the window; the
  // dialog's would hide what the tour points at.
  const tourShowing = useTourStore((state) => state.showing);
  const [title, setTitle] = useState('');
  const [genre, setGenre] = useState('Novel');
  const [creating, setCreating] = useState(false);
  // A second Enter can arrive before the "creating" render; the ref sees it.
  const createRunning = useRef(false);
  const dialog = useDialogFocus<HTMLDivElement>();

  async function create(event?: FormEvent) {
    event?.preventDefault();
    const trimmed = title.trim();
    if (trimmed === '' || createRunning.current) return;
    createRunning.current = true;
    setCreating(true);
    try {
      await createProject(trimmed, genre);
      onClose();
    } finally {
      createRunning.current = false;
      setCreating(false);
    }
  }

  const field =
    'w-full rounded-lg border border-stone-700 bg-stone-800 px-3 py-2 text-sm text-stone-100 outline-none focus:border-amber-500/60';

  return (
    <div
      ref={dialog}
      className={`fixed inset-0 z-50 flex items-center justify-center ${tourShowing ? '' : 'bg-black/60 backdrop-blur-sm'}`}
    >
      <form
        onSubmit={create}
        className="w-96 rounded-2xl border border-stone-700 bg-stone-900 p-6 shadow-2xl"
        aria-labelledby="new-project-heading"
      >
        <h2 id="new-project-heading" className="mb-5 text-base font-semibold text-stone-100">
          New Project
        </h2>
        <label className="mb-1 block text-xs text-stone-400" htmlFor="new-project-title">
          Title
        </label>
        <input
          id="new-project-title"
          autoFocus
          className={`${field} mb-4 select-text`}
          placeholder="My Novel"
          value={title}
          onChange={(event) => setTitle(event.target.value)}
        />
        <label className="mb-1 block text-xs text-stone-400" htmlFor="new-project-genre">
          Genre
        </label>
        <SelectField
          id="new-project-genre"
          wrapperClassName="mb-6"
          className={field}
          value={genre}
          onChange={(event) => setGenre(event.target.value)}
        >
          {genres.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </SelectField>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={onClose}
            className="rounded-lg px-4 py-2 text-sm text-stone-400 hover:text-stone-200"
          >
            Cancel
          </button>
          <button
            type="submit"
            disabled={title.trim() === '' || creating}
            className="rounded-lg bg-amber-500 light:bg-amber-tone px-4 py-2 text-sm font-medium text-stone-950 hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-40"
          >
            {creating ? 'Creating…' : 'Create Project'}
          </button>
        </div>
      </form>
    </div>
  );
}
