import {
  $getNodeByKey,
  $getRoot,
  $getSlot,
  $getSlotNames,
  $isElementNode,
  type EditorState,
  type LexicalNode,
  type NodeKey,
  type SerializedElementNode,
  type SerializedLexicalNode,
} from 'lexical';

import { countWords } from './chapterText';
import { withoutGhosts } from './documentJson';

// What a save reads of one editor state: the stored document (the editor
// state as compact JSON in the editor's own key order, without suggestions),
// the editor text and its word count.
//
// Writing a long chapter's document takes tens of milliseconds, and a key
// pressed meanwhile would wait for all of it. So the state is read here one
// top-level block at a time, in slices of a few milliseconds with the thread
// given back between them. An editor state never changes, so the slices read
// the very state the first one began with, and the result is the same as
// reading it in one go. The text itself costs nothing: the editor keeps the
// text of the state it has drawn.

export interface ChapterSave {
  content: string;
  text: string;
  wordCount: number;
}

// How long one slice may run before it gives the thread back.
export const sliceBudgetMs = 8;

// The node's stored form with its children's, as the editor's own toJSON
// writes it: each node's exportJSON, an element's children pushed into its
// children list (unless they are left out), then its slots.
function $nodeJson(node: LexicalNode, withChildren = true): SerializedLexicalNode {
  const json = node.exportJSON();
  if (withChildren && $isElementNode(node)) {
    const children = (json as SerializedElementNode).children;
    for (const child of node.getChildren()) children.push($nodeJson(child));
  }
  const slotNames = $getSlotNames(node);
  if (slotNames.length > 0) {
    const slots: Record<string, SerializedLexicalNode> = {};
    for (const name of slotNames) slots[name] = $nodeJson($getSlot(node, name as never)!);
    (json as { $slots?: unknown }).$slots = slots;
  }
  return json;
}

// Stands for the root's children while the root's own fields are written;
// a control character, so it can be no field's value.
const childrenMark = '\u0000children\u0000';

// Reads one editor state block by block. `step` reads blocks until its
// deadline and says whether it is done; `result` then gives what was read.
class BlockReader {
  private keys: NodeKey[] | null = null;
  private next = 0;
  private text = '';
  private rootJson = '';
  private readonly blockJson: string[] = [];
  private wordCount = 0;
  // Whether a blank line stands between every two blocks of the text, so
  // that no word spans two blocks.
  private separated = true;

  constructor(private readonly state: EditorState) {}

  step(deadline: number): boolean {
    return this.state.read(() => {
      if (this.keys === null) {
        const root = $getRoot();
        this.keys = root.getChildrenKeys();
        this.text = root.getTextContent();
        this.rootJson = JSON.stringify({ root: { ...$nodeJson(root, false), children: childrenMark } });
      }
      do {
        if (this.next >= this.keys.length) return true;
        const block = $getNodeByKey(this.keys[this.next++])!;
        this.wordCount += countWords(block.getTextContent());
        if (!($isElementNode(block) && !block.isInline())) this.separated = false;
        // A suggestion on display is no part of the chapter.
        const json = $nodeJson(block);
        if (json.type !== 'ghost') this.blockJson.push(JSON.stringify(withoutGhosts(json)));
      } while (performance.now() < deadline);
      return this.next >= this.keys.length;
    });
  }

  result(): ChapterSave {
    const children = `[${this.blockJson.join(',')}]`;
    return {
      content: this.rootJson.replace(JSON.stringify(childrenMark), () => children),
      text: this.text,
      wordCount: this.separated ? this.wordCount : countWords(this.text),
    };
  }
}

// One reading in slices, one slice per task, the first in the task that
// starts it: a short chapter is read at once. `finishNow` reads what is left
// at once; after it, or after `cancel`, the callback is not called.
export class SlicedRead {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private started = false;
  private over = false;

  constructor(
    private readonly reader: BlockReader,
    private readonly onDone: (save: ChapterSave) => void,
  ) {}

  start(): void {
    this.slice();
  }

  finishNow(): ChapterSave {
    this.cancel();
    this.reader.step(Infinity);
    return this.reader.result();
  }

  cancel(): void {
    this.over = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private slice(): void {
    this.timer = null;
    if (this.over) return;
    const first = !this.started;
    this.started = true;
    const finished = this.reader.step(performance.now() + sliceBudgetMs);
    // A chapter read in one slice is handed on at once; a longer one is put
    // together, and handed on, in a task of its own.
    if (finished && first) this.done();
    else this.timer = setTimeout(() => (finished ? this.done() : this.slice()), 0);
  }

  private done(): void {
    this.timer = null;
    if (this.over) return;
    this.over = true;
    this.onDone(this.reader.result());
  }
}

// What a save of `state` sends, read at once.
export function readChapterSave(state: EditorState): ChapterSave {
  const reader = new BlockReader(state);
  reader.step(Infinity);
  return reader.result();
}

// The same, read in slices once started; `onDone` gets it unless the
// reading is finished at once or cancelled first.
export function readChapterSaveInSlices(state: EditorState, onDone: (save: ChapterSave) => void): SlicedRead {
  return new SlicedRead(new BlockReader(state), onDone);
}
