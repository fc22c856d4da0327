import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import { clearConversation, clearWillSummarise } from './clearConversation';
import { GhostWritePanel } from './GhostWritePanel';
import { sendChatMessage } from './sendChatMessage';
import { useChatStore, type ChatMessage } from './useChatStore';

export function TypingDots() {
  return (
    <div className="flex gap-1 px-1 py-2" data-testid="typing-dots">
      {[0, 120, 240].map((delay) => (
        <span
          key={delay}
          className="h-1.5 w-1.5 animate-bounce rounded-full bg-stone-500"
          style={{ animationDelay: `${delay}ms` }}
        />
      ))}
    </div>
  );
}

// Answers are shown as text, line breaks kept; nothing in them is ever read
// as markup.
export function ChatBubble({ message }: { message: ChatMessage }) {
  const mine = message.role === 'user';
  const waiting = message.isStreaming && message.content === '';
  return (
    <div className={`flex ${mine ? 'justify-end' : 'justify-start'}`}>
      <div
        data-testid={mine ? 'chat-user' : 'chat-assistant'}
        className={`max-w-[85%] whitespace-pre-wrap break-words rounded-lg px-3 py-2 text-xs leading-relaxed ${
          mine ? 'bg-amber-500/15 text-stone-100' : 'bg-stone-800 text-stone-200'
        } ${message.isStreaming ? 'animate-pulse' : ''}`}
      >
        {waiting ? '…' : message.content}
      </div>
    </div>
  );
}

function ChatView() {
  const messages = useChatStore((state) => state.messages);
  const isThinking = useChatStore((state) => state.isThinking);
  const memoryCount = useChatStore((state) => state.memory.length);
  const [input, setInput] = useState('');
  const [sending, setSending] = useState(false);
  const [saving, setSaving] = useState(false);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const endRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [messages, isThinking]);

  const question = input.trim();
  const canSend = question !== '' && !sending;

  async function send() {
    if (!canSend) return;
    setInput('');
    setSending(true);
    await sendChatMessage(question);
    setSending(false);
    inputRef.current?.focus();
  }

  async function clear() {
    // Only a clear that waits for a summary shows that it is saving.
    if (!clearWillSummarise()) return clearConversation();
    setSaving(true);
    try {
      await clearConversation();
    } finally {
      setSaving(false);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>) {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      void send();
    }
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center justify-end gap-2 px-3 py-1.5">
        {memoryCount > 0 && (
          <span
            data-testid="memory-badge"
            title={`${memoryCount} story decision${memoryCount === 1 ? '' : 's'} remembered`}
            className="rounded bg-violet-500/15 px-1.5 py-0.5 text-[10px] text-violet-300 light:text-violet-tone"
          >
            ✦ {memoryCount}
          </span>
        )}
        <button
          type="button"
          onClick={() => void clear()}
          disabled={saving}
          className="text-[10px] text-stone-400 hover:text-stone-300 disabled:cursor-not-allowed disabled:opacity-50"
        >
          {saving ? 'saving…' : 'clear'}
        </button>
      </div>

      <div className="flex-1 space-y-2 overflow-y-auto px-3 py-2" data-testid="chat-messages">
        {messages.length === 0 ? (
          <p className="mt-6 text-center text-xs text-stone-400">
            Ask anything about your manuscript — characters, plot, lore, continuity…
          </p>
        ) : (
          messages.map((message) => <ChatBubble key={message.id} message={message} />)
        )}
        {isThinking && <TypingDots />}
        <div ref={endRef} />
      </div>

      <div className="border-t border-stone-800 p-2">
        <textarea
          ref={inputRef}
          rows={3}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Ask your co-author… (Enter to send)"
          className="w-full resize-none rounded bg-stone-900 p-2 text-xs text-stone-100 placeholder:text-stone-600 focus:outline-none focus:ring-1 focus:ring-amber-500/50"
        />
        <button
          type="button"
          onClick={() => void send()}
          disabled={!canSend}
          className="mt-1 w-full rounded bg-amber-500 light:bg-amber-tone py-1 text-xs font-medium text-stone-950 disabled:cursor-not-allowed disabled:opacity-40"
        >
          Send
        </button>
      </div>
    </div>
  );
}

type ChatSubTab = 'chat' | 'ghost';

export function ChatPanel() {
  const [subTab, setSubTab] = useState<ChatSubTab>('chat');
  const tabClass = (tab: ChatSubTab) =>
    `flex-1 py-1.5 text-[11px] ${
      subTab === tab ? 'border-b border-amber-400 text-amber-400 light:text-amber-tone' : 'text-stone-400 hover:text-stone-300'
    }`;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex border-b border-stone-800">
        <button type="button" className={tabClass('chat')} onClick={() => setSubTab('chat')}>
          Chat
        </button>
        <button type="button" className={tabClass('ghost')} onClick={() => setSubTab('ghost')}>
          ✦ Ghost Write
        </button>
      </div>
      {/* The conversation view stays mounted so a typed question survives a visit to Ghost Write. */}
      <div className={subTab === 'chat' ? 'flex min-h-0 flex-1 flex-col' : 'hidden'}>
        <ChatView />
      </div>
      {subTab === 'ghost' && <GhostWritePanel />}
    </div>
  );
}
