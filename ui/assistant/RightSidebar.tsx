import { BookOpen, Lightbulb, MessageSquare, ScanSearch, type LucideIcon } from 'lucide-react';
import { useState, type ReactNode } from 'react';

import { BetaReadPanel } from './BetaReadPanel';
import { BrainstormPanel } from './BrainstormPanel';
import { ChatPanel } from './ChatPanel';
import { useChatStore } from './useChatStore';
import { useGhostWriteStore } from '../editor/useGhostWriteStore';
import { BiblePanel } from '../world/BiblePanel';
import { useBibleContextStore } from '../world/useBibleContextStore';
import { useExtractionQueue } from '../world/useExtractionQueue';

type Tab = 'bible' | 'chat' | 'brainstorm' | 'beta';

const tabs: ReadonlyArray<{ id: Tab; label: string; elementId: string; Icon: LucideIcon }> = [
  { id: 'bible', label: 'Bible', elementId: 'tut-bible', Icon: BookOpen },
  { id: 'chat', label: 'Chat', elementId: 'tut-chat', Icon: MessageSquare },
  { id: 'brainstorm', label: 'Ideas', elementId: 'tut-brainstorm', Icon: Lightbulb },
  { id: 'beta', label: 'Beta', elementId: 'tut-beta', Icon: ScanSearch },
];

function PulsingDot() {
  return <span data-testid="activity-dot" className="h-1.5 w-1.5 animate-pulse rounded-full bg-amber-400" />;
}

function Corner({ children }: { children: ReactNode }) {
  return <span className="absolute right-1 top-0.5 flex items-center gap-0.5">{children}</span>;
}

// Marks background AI work on the tabs it belongs to. The Bible tab counts
// the waiting packets whenever no drain runs, and pulses while the Story
// Bible is indexed or the queue drains; both can show at once.
function useTabMarks(): Record<Tab, ReactNode> {
  const isIndexing = useBibleContextStore((state) => state.isIndexing);
  const isDraining = useExtractionQueue((state) => state.isDraining);
  const waiting = useExtractionQueue((state) => state.packets.length);
  const chatBusy = useChatStore((state) => state.isThinking || state.messages.some((message) => message.isStreaming));
  const isWriting = useGhostWriteStore((state) => state.isWriting);

  const bibleBusy = isIndexing || isDraining;
  const showWaiting = waiting > 0 && !isDraining;
  return {
    bible:
      bibleBusy || showWaiting ? (
        <Corner>
          {bibleBusy && <PulsingDot />}
          {showWaiting && (
            <span data-testid="waiting-packets" className="text-[9px] tabular-nums text-amber-400 light:text-amber-tone">
              {waiting}
            </span>
          )}
        </Corner>
      ) : null,
    chat: chatBusy || isWriting ? (
      <Corner>
        <PulsingDot />
      </Corner>
    ) : null,
    brainstorm: null,
    beta: null,
  };
}

// The assistant column. All four panels stay mounted and only the selected
// one is shown, so a running stream, a typed text or a report survives a
// visit to another tab.
export default function RightSidebar() {
  const [tab, setTab] = useState<Tab>('bible');
  const marks = useTabMarks();
  const panels: Record<Tab, ReactNode> = {
    bible: <BiblePanel />,
    chat: <ChatPanel />,
    brainstorm: <BrainstormPanel />,
    beta: <BetaReadPanel />,
  };

  return (
    <aside className="flex h-full w-72 shrink-0 flex-col border-l border-stone-800 bg-stone-950">
      <div className="flex border-b border-stone-800" role="tablist">
        {tabs.map(({ id, label, elementId, Icon }) => (
          <button
            key={id}
            id={elementId}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`relative flex flex-1 flex-col items-center gap-0.5 py-2 text-[10px] ${
              tab === id ? 'border-b-2 border-amber-400 bg-amber-400/10 text-amber-400 light:text-amber-tone' : 'text-stone-400 hover:text-stone-300'
            }`}
          >
            <Icon width={13} height={13} />
            {label}
            {marks[id]}
          </button>
        ))}
      </div>
      {tabs.map(({ id }) => (
        <div key={id} role="tabpanel" className={tab === id ? 'flex min-h-0 flex-1 flex-col' : 'hidden'}>
          {panels[id]}
        </div>
      ))}
    </aside>
  );
}
