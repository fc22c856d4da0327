import type { HistoryState } from '@lexical/history';
import {
  $createParagraphNode,
  $getRoot,
  $setSelection,
  CAN_REDO_COMMAND,
  CAN_UNDO_COMMAND,
  type EditorState,
  type LexicalEditor,
  type UpdateListenerPayload,
} from 'lexical';

import { backgroundTags, setStateInBackground } from './backgroundUpdate';
import { readChapterSave, readChapterSaveInSlices, type ChapterSave, type SlicedRead } from './chapterReading';
import type { BackupUser } from './cloudBackup';
import { editorText, withoutGhosts } from './documentJson';
import { lockEditor } from './editorLock';
import { KeyedQueue } from './keyedQueue';
import { cancelStreaming, isStreaming } from './streamingRuns';
import { classifyUpdate, LOAD_TAG } from './updateTags';

// Quiet time after the last counted change before the chapter is saved.
export const saveDelayMs = 1500;

export interface ChapterRef {
  projectId: string;
  chapterId: string;
}

export interface AutosaveDeps {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  setCurrentChapterText(text: string): void;
  updateChapterWordCount(chapterId: string, count: number): void;
  signedInUser(): BackupUser | null;
  backup(user: BackupUser, projectId: string, chapterId: string, content: string): Promise<void>;
  // Reports what the writer should see about saving and opening.
  setUnsaved(key: string, error: string | null): void;
  setOpenError(error: string | null): void;
  // Work that follows a load of a chapter document and each successful
  // save; nothing waits for it.
  afterLoad?(chapter: ChapterRef, text: string, alive: () => boolean): void;
  afterSave?(saved: SavedChapter): void;
}

export interface SavedChapter extends ChapterRef {
  text: string;
  wordCount: number;
}

interface SaveRequest extends ChapterRef {
  content: string;
  wordCount: number;
  text: string;
}

interface BackupRequest extends ChapterRef {
  user: BackupUser;
  content: string;
}

function chapterKey(ref: ChapterRef): string {
  return `${ref.projectId}\u0000${ref.chapterId}`;
}

function sameChapter(a: ChapterRef | null, b: ChapterRef | null): boolean {
  return a !== null && b !== null && a.projectId === b.projectId && a.chapterId === b.chapterId;
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

type Parsed = { kind: 'empty' } | { kind: 'state'; state: EditorState } | { kind: 'unreadable'; reason: string };

// Ties the one editor to the chapter files. It loads the active chapter into
// the editor and saves the editor's content 1,500 ms after the last change
// that counts. Every save goes to the chapter whose content the editor holds:
// the chapter it last loaded, remembered here, never whatever the store names
// at the moment the timer fires.
export class ChapterAutosave {
  // The chapter whose content the editor holds; null before the first load
  // and after a chapter could not be opened.
  private loaded: ChapterRef | null = null;
  // The chapter of the latest open(): the one the editor holds or is about
  // to hold.
  private target: ChapterRef | null = null;
  // Bumped by every change of the active chapter; an answer to an older load
  // changes nothing.
  private loadGeneration = 0;
  private loading = false;
  // Held while the editor holds no chapter or a load is pending: nothing
  // typed then could be saved anywhere, so the editor takes no input.
  private releaseLock: (() => void) | null = null;
  private pending: { timer: ReturnType<typeof setTimeout>; state: EditorState; chapter: ChapterRef } | null = null;
  // Saves whose pause is over, per chapter, while the state is read in
  // slices (see chapterReading). At most one per chapter: a newer one
  // carries everything an older one would have written.
  private readonly reading = new Map<string, { chapter: ChapterRef; read: SlicedRead }>();
  // Saves that failed, waiting for the next pause to be sent again.
  private readonly failed = new Map<string, SaveRequest>();
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  // Chapters being deleted, each with the newest save made of it meanwhile,
  // which waits for the outcome; and the chapters deleted since the start.
  private readonly deletions = new Map<string, { held: SaveRequest | null }>();
  private readonly deleted = new Set<string>();
  private readonly saves = new KeyedQueue<SaveRequest>((request, key) => this.send(request, key));
  private readonly backups = new KeyedQueue<BackupRequest>((request) => this.upload(request));

  constructor(
    private readonly editor: LexicalEditor,
    private readonly history: HistoryState,
    private readonly deps: AutosaveDeps,
  ) {}

  // Starts listening to the editor; the returned function stops and sends a
  // pending save at once rather than dropping it.
  start(): () => void {
    const removeListener = this.editor.registerUpdateListener((payload) => this.onUpdate(payload));
    this.updateLock();
    return () => {
      removeListener();
      this.loadGeneration += 1;
      this.loading = false;
      this.releaseLock?.();
      this.releaseLock = null;
      if (this.retryTimer !== null) clearTimeout(this.retryTimer);
      this.retryTimer = null;
      this.saveNow();
    };
  }

  // The chapter the editor holds, for tests and diagnostics.
  loadedChapter(): ChapterRef | null {
    return this.loaded;
  }

  // Called on every change of the active chapter (null: no project or no
  // chapter is active, and the editor keeps what it shows).
  async open(chapter: ChapterRef | null): Promise<void> {
    // An AI run streaming into the chapter the writer leaves is cancelled
    // first: the chapter goes back to what it was before the run, and that
    // is what its pending save writes.
    cancelStreaming(this.editor);
    this.target = chapter;
    const generation = ++this.loadGeneration;
    this.loading = chapter !== null;
    this.updateLock();
    if (chapter === null) return;

    let answer: unknown;
    try {
      answer = await this.deps.invoke('load_chapter', { projectId: chapter.projectId, chapterId: chapter.chapterId });
    } catch (error) {
      if (generation !== this.loadGeneration) return;
      cancelStreaming(this.editor);
      console.error('[Autosave] could not load the chapter:', error);
      this.refuseChapter(errorText(error));
      return;
    }
    if (generation !== this.loadGeneration) return;
    // A run the writer started while the chapter loaded is bound to the
    // content the editor still shows; it is cancelled before that content
    // goes, so nothing of it can be written into, or restored over, the
    // chapter that comes in.
    cancelStreaming(this.editor);

    const parsed = this.parse(answer);
    if (parsed.kind === 'unreadable') {
      console.error('[Autosave] the chapter file is not a chapter document:', parsed.reason);
      this.refuseChapter(parsed.reason);
      return;
    }
    if (parsed.kind === 'empty') {
      this.editor.update(
        () => {
          $setSelection(null);
          const root = $getRoot();
          root.clear();
          root.append($createParagraphNode());
        },
        { tag: backgroundTags(this.editor, LOAD_TAG), discrete: true },
      );
    } else {
      setStateInBackground(this.editor, parsed.state, LOAD_TAG);
    }
    this.loaded = chapter;
    this.loading = false;
    this.updateLock();
    this.startFreshHistory();
    this.deps.setOpenError(null);
    const text = editorText(this.editor.getEditorState());
    this.deps.setCurrentChapterText(text);
    if (parsed.kind === 'state') this.deps.afterLoad?.(chapter, text, () => generation === this.loadGeneration);
  }

  // Sends the pending save at once and waits until every save has answered;
  // the window asks for this before it closes. An AI run still streaming
  // goes on, and is no part of what is saved.
  async flush(): Promise<void> {
    this.saveNow();
    this.retryFailed();
    await this.saves.whenIdle();
  }

  // Reads the open chapter from its file again, after something other than
  // the editor rewrote that file (a replace across the manuscript). Like any
  // load it is a "penmar-load" update, so it is not saved back, and undo
  // starts afresh rather than bringing the old wording back.
  async reload(): Promise<void> {
    if (this.target !== null) await this.open(this.target);
  }

  // Whether some change of the writer's is not on disk yet: a save waiting
  // for its pause, one on its way, or one that failed and waits to be sent
  // again.
  hasUnsavedChanges(): boolean {
    return (
      this.pending !== null ||
      this.reading.size > 0 ||
      this.failed.size > 0 ||
      !this.saves.isIdle() ||
      [...this.deletions.values()].some((deletion) => deletion.held !== null)
    );
  }

  // Deletes a chapter through `remove` so that no save writes its file back
  // afterwards. A save of it already on its way is answered first; a save
  // made while the deletion runs waits for its outcome. Once the chapter is
  // gone, every save of it (pending, waiting, failed or still to come) is
  // dropped: it would bring back, as a file no list shows, text the writer
  // has just deleted. When the deletion fails, the waiting save is sent.
  async deleteChapter(chapter: ChapterRef, remove: () => Promise<unknown>): Promise<void> {
    const key = chapterKey(chapter);
    const deletion = { held: null as SaveRequest | null };
    this.deletions.set(key, deletion);
    try {
      await this.saves.whenKeyIdle(key);
      await remove();
    } catch (error) {
      this.deletions.delete(key);
      if (deletion.held !== null) this.submit(deletion.held);
      throw error;
    }
    this.deletions.delete(key);
    this.deleted.add(key);
    if (this.pending && sameChapter(this.pending.chapter, chapter)) {
      clearTimeout(this.pending.timer);
      this.pending = null;
    }
    this.reading.get(key)?.read.cancel();
    this.reading.delete(key);
    this.failed.delete(key);
    this.deps.setUnsaved(key, null);
  }

  // Sends the pending save, and those still being read, at once without
  // waiting for their answers. The older ones go first, so a newer state is
  // never overwritten by an older one.
  saveNow(): void {
    let sent = false;
    for (const [key, { chapter, read }] of [...this.reading]) {
      this.reading.delete(key);
      this.submitRead(chapter, read.finishNow());
      sent = true;
    }
    const held = this.pending;
    if (held) {
      clearTimeout(held.timer);
      this.pending = null;
      this.submitRead(held.chapter, readChapterSave(held.state));
      sent = true;
    }
    if (sent) this.retryFailed();
  }

  // At the end of a pause: the state is read in slices, so a long chapter
  // never holds the page for the whole of it, and then sent. A key typed
  // meanwhile starts a new pause and a newer save, which goes after this one.
  private saveAfterPause(): void {
    const held = this.pending;
    if (!held) return;
    this.pending = null;
    const key = chapterKey(held.chapter);
    this.reading.get(key)?.read.cancel();
    const read = readChapterSaveInSlices(held.state, (save) => {
      if (this.reading.get(key)?.read !== read) return;
      this.reading.delete(key);
      this.submitRead(held.chapter, save);
      this.retryFailed();
    });
    this.reading.set(key, { chapter: held.chapter, read });
    read.start();
  }

  private submitRead(chapter: ChapterRef, { content, text, wordCount }: ChapterSave): void {
    // The store's text is the open chapter's; a save of a chapter the writer
    // has since left must not put that chapter's text there.
    if (sameChapter(this.loaded, chapter)) this.deps.setCurrentChapterText(text);
    this.deps.updateChapterWordCount(chapter.chapterId, wordCount);
    this.submit({ ...chapter, content, wordCount, text });
  }

  private onUpdate(payload: UpdateListenerPayload): void {
    if (classifyUpdate('autosave', payload) !== 'counted') return;
    if (this.loading || this.loaded === null) return;
    // What an AI run writes is saved once the run has ended, whole; until
    // then the pending save keeps the chapter as it was before the run, even
    // when the answer stalls for longer than the save delay.
    if (isStreaming(this.editor)) return;
    // A save still pending for the chapter the writer left goes out now;
    // restarting the one timer for this chapter would otherwise drop it.
    if (this.pending && !sameChapter(this.pending.chapter, this.loaded)) this.saveNow();
    if (this.pending) clearTimeout(this.pending.timer);
    // The pending save carries everything a failed earlier save of the same
    // chapter would have written.
    this.failed.delete(chapterKey(this.loaded));
    this.pending = {
      timer: setTimeout(() => this.saveAfterPause(), saveDelayMs),
      state: payload.editorState,
      chapter: this.loaded,
    };
  }

  private parse(answer: unknown): Parsed {
    if (typeof answer !== 'string') return { kind: 'unreadable', reason: 'The chapter did not load as text' };
    if (answer === '') return { kind: 'empty' };
    let document: unknown;
    try {
      document = JSON.parse(answer);
    } catch (error) {
      return { kind: 'unreadable', reason: errorText(error) };
    }
    const root = (document as { root?: { children?: unknown } } | null)?.root;
    if (typeof root !== 'object' || root === null || !Array.isArray(root.children)) {
      return { kind: 'unreadable', reason: 'The chapter file holds no document root' };
    }
    const cleaned = withoutGhosts(root);
    if ((cleaned.children as unknown[]).length === 0) return { kind: 'empty' };
    try {
      return { kind: 'state', state: this.editor.parseEditorState({ root: cleaned } as never) };
    } catch (error) {
      return { kind: 'unreadable', reason: errorText(error) };
    }
  }

  // A chapter that cannot be opened: the editor stops taking input and saves
  // nothing until another chapter loads, so the content it still holds can
  // never be written into this chapter's file.
  private refuseChapter(reason: string): void {
    this.loaded = null;
    this.loading = false;
    this.updateLock();
    this.deps.setOpenError(reason);
  }

  private updateLock(): void {
    const needed = this.loading || this.loaded === null;
    if (needed && !this.releaseLock) this.releaseLock = lockEditor(this.editor);
    if (!needed && this.releaseLock) {
      this.releaseLock();
      this.releaseLock = null;
    }
  }

  // Undo must never bring another chapter's content back: after a load the
  // history starts at the loaded content.
  private startFreshHistory(): void {
    this.history.undoStack.length = 0;
    this.history.redoStack.length = 0;
    this.history.current = { editor: this.editor, editorState: this.editor.getEditorState() };
    this.editor.dispatchCommand(CAN_UNDO_COMMAND, false);
    this.editor.dispatchCommand(CAN_REDO_COMMAND, false);
  }

  private submit(request: SaveRequest): void {
    const key = chapterKey(request);
    // A newer save of the chapter replaces a failed one waiting for retry.
    this.failed.delete(key);
    this.saves.push(key, request);
  }

  private retryFailed(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    const waiting = [...this.failed.values()];
    this.failed.clear();
    for (const request of waiting) this.saves.push(chapterKey(request), request);
  }

  private async send(request: SaveRequest, key: string): Promise<void> {
    if (this.deleted.has(key)) return;
    const deletion = this.deletions.get(key);
    if (deletion) {
      deletion.held = request;
      return;
    }
    const { projectId, chapterId, content, wordCount } = request;
    try {
      await this.deps.invoke('save_chapter', { projectId, chapterId, content, wordCount });
    } catch (error) {
      console.error('[Autosave] could not save the chapter:', error);
      // A newer save of the chapter is already waiting and will write more
      // than this one; otherwise this one is sent again at the next pause.
      if (!this.saves.hasWaiting(key) && !this.failed.has(key)) {
        this.failed.set(key, request);
        if (this.retryTimer === null) this.retryTimer = setTimeout(() => this.retryFailed(), saveDelayMs);
      }
      this.deps.setUnsaved(key, errorText(error));
      return;
    }
    if (!this.failed.has(key)) this.deps.setUnsaved(key, null);

    const user = this.deps.signedInUser();
    if (user) this.backups.push(key, { user, projectId, chapterId, content });
    this.deps.afterSave?.({ projectId, chapterId, text: request.text, wordCount });
  }

  private async upload(request: BackupRequest): Promise<void> {
    try {
      await this.deps.backup(request.user, request.projectId, request.chapterId, request.content);
    } catch (error) {
      console.warn('[CloudBackup]', error);
    }
  }
}
