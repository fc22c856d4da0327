import { ArrowRight, Download, Grid2x2Plus, LayoutGrid, Moon, Network, Search, Star, Sun } from 'lucide-react';
import type { ComponentType, ReactNode } from 'react';

import MusicToggleButton from '../editor/MusicToggleButton';
import AccountMenu from './AccountMenu';
import type { ChapterMeta, ProjectMeta } from './types';

export interface AppHeaderProps {
  activeProject: ProjectMeta | null;
  activeChapter: ChapterMeta | null;
  projectTotal: number;
  theme: string;
  showCorkBoard: boolean;
  showWorldBoard: boolean;
  hidden: boolean;
  onFindReplace: () => void;
  onGlobalChange: () => void;
  onExport: () => void;
  onAdaptation: () => void;
  onToggleCorkBoard: () => void;
  onToggleWorldBoard: () => void;
  onSprint: () => void;
  onToggleTheme: () => void;
}

interface IconButtonProps {
  icon: ComponentType<{ size?: number; color?: string }>;
  title: string;
  onClick: () => void;
  id?: string;
  disabled?: boolean;
  highlighted?: boolean;
  tone?: string;
  label?: string;
}

const highlightIcon = '#f59e0b';

function IconButton({ icon: Icon, title, onClick, id, disabled, highlighted, tone, label }: IconButtonProps) {
  const colours = highlighted
    ? 'bg-amber-400/10 text-amber-400'
    : (tone ?? 'text-stone-600 hover:text-stone-300');
  return (
    <button
      type="button"
      id={id}
      title={title}
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className={`rounded p-1.5 ${colours} disabled:cursor-not-allowed disabled:opacity-30`}
    >
      <Icon size={14} color={highlighted ? highlightIcon : undefined} />
    </button>
  );
}

function Count({ className, children }: { className: string; children: ReactNode }) {
  return <span className={`text-xs tabular-nums ${className}`}>{children}</span>;
}

export default function AppHeader(props: AppHeaderProps) {
  const { activeProject, activeChapter, projectTotal, theme } = props;
  const noProject = activeProject === null;
  const themeLabel = theme === 'dark' ? 'Switch to light mode' : 'Switch to dark mode';

  return (
    <header
      className={`${props.hidden ? 'hidden' : 'flex'} shrink-0 items-center justify-between border-b border-stone-800 px-4 py-2`}
    >
      <span className="text-sm font-semibold tracking-tight text-stone-300">Penmar Studio</span>
      <div className="flex items-center gap-3">
        {activeChapter && (
          <Count className="text-stone-600">{`${activeChapter.word_count.toLocaleString()} words`}</Count>
        )}
        {activeProject && <Count className="text-stone-700">{`${projectTotal.toLocaleString()} total`}</Count>}
        <IconButton icon={Search} title="Find & Replace (Ctrl+Shift+H)" onClick={props.onFindReplace} />
        <IconButton
          icon={Star}
          title="AI Global Change — change a detail across the entire novel (Ctrl+Shift+G)"
          disabled={noProject}
          tone="text-stone-600 hover:text-violet-400"
          onClick={props.onGlobalChange}
        />
        <IconButton
          icon={Download}
          id="tut-export"
          title="Export (PDF, DOCX, EPUB)"
          disabled={noProject}
          onClick={props.onExport}
        />
        <IconButton
          icon={Grid2x2Plus}
          id="tut-adapt"
          title="Adaptation Agents (Screenplay, Webtoon, Blurb)"
          disabled={noProject}
          onClick={props.onAdaptation}
        />
        <IconButton
          icon={LayoutGrid}
          id="tut-corkboard"
          title="Cork Board"
          highlighted={props.showCorkBoard}
          onClick={props.onToggleCorkBoard}
        />
        <IconButton
          icon={Network}
          id="tut-worldboard"
          title="World Board"
          disabled={noProject}
          highlighted={props.showWorldBoard}
          onClick={props.onToggleWorldBoard}
        />
        <IconButton icon={ArrowRight} id="tut-sprint" title="Sprint Mode (F11)" onClick={props.onSprint} />
        <div id="tut-music">
          <MusicToggleButton />
        </div>
        <IconButton
          icon={theme === 'dark' ? Sun : Moon}
          title={themeLabel}
          label={themeLabel}
          tone="text-stone-500 hover:text-stone-300"
          onClick={props.onToggleTheme}
        />
        <div id="tut-account">
          <AccountMenu />
        </div>
      </div>
    </header>
  );
}
