import { useState } from 'react';

const tabs = [
  { key: 'bible', label: 'Bible', id: 'tut-bible' },
  { key: 'chat', label: 'Chat', id: 'tut-chat' },
  { key: 'ideas', label: 'Ideas', id: 'tut-brainstorm' },
  { key: 'beta', label: 'Beta', id: 'tut-beta' },
] as const;

type TabKey = (typeof tabs)[number]['key'];

// The right column: the tab row and one panel per tab. Every panel stays
// mounted so it keeps its state while another tab is shown.
export default function RightSidebar() {
  const [shown, setShown] = useState<TabKey>('bible');
  return (
    <aside className="flex h-full w-72 flex-col border-l border-stone-800 bg-stone-900">
      <div className="flex shrink-0 border-b border-stone-800">
        {tabs.map((tab) => (
          <button
            key={tab.key}
            id={tab.id}
            type="button"
            onClick={() => setShown(tab.key)}
            className={`flex-1 py-2 text-xs ${shown === tab.key ? 'text-amber-400' : 'text-stone-500 hover:text-stone-300'}`}
          >
            {tab.label}
          </button>
        ))}
      </div>
      {tabs.map((tab) => (
        <section key={tab.key} data-panel={tab.key} hidden={shown !== tab.key} className="min-h-0 flex-1 overflow-y-auto" />
      ))}
    </aside>
  );
}
