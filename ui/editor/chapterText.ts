// Text helpers shared by the whole page: the plain text of a stored chapter
// document, word counts and cutting a text to its first words.

// The characters the editor treats as white space when it splits or trims
// text. It is JavaScript's own \s set, spelled out so the rule is visible here.
export const whiteSpaceRun = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/;

// JSON nested deeper than this is not something the editor ever writes; such a
// document is treated like one that does not parse, as the native readers do.
export const maxDocumentDepth = 128;

class TooDeep extends Error {}

interface DocumentNode {
  type?: unknown;
  text?: unknown;
  children?: unknown;
}

function isNode(value: unknown): value is DocumentNode {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Appends the chapter text under one node: text and entity nodes speak with
// their own text and nothing inside them is read; everything else only
// through its children. A ghost has no children, so its suggestion never
// becomes text; line breaks and tabs are not text nodes and add nothing.
function collectText(node: unknown, depth: number, pieces: string[]): void {
  if (!isNode(node)) return;
  if (depth > maxDocumentDepth) throw new TooDeep();
  if (node.type === 'text' || node.type === 'entity') {
    if (typeof node.text === 'string') pieces.push(node.text);
    return;
  }
  if (Array.isArray(node.children)) {
    // One level for the children array, one for the child itself.
    for (const child of node.children) collectText(child, depth + 2, pieces);
  }
}

// The plain text of a chapter document: each top-level block's text, trimmed,
// with a blank line between the blocks that are not empty. Anything that is
// not such a document gives the empty text; this never throws.
export function chapterDocumentToText(documentText: string | null | undefined): string {
  if (!documentText) return '';
  try {
    const document: unknown = JSON.parse(documentText);
    if (!isNode(document)) return '';
    const root = (document as { root?: unknown }).root;
    if (!isNode(root) || !Array.isArray(root.children)) return '';
    const blocks: string[] = [];
    for (const block of root.children) {
      const pieces: string[] = [];
      // Levels of JSON nesting: the document 1, its root 2, the root's
      // children array 3, a block 4.
      collectText(block, 4, pieces);
      const text = pieces.join('').trim();
      if (text !== '') blocks.push(text);
    }
    return blocks.join('\n\n');
  } catch {
    return '';
  }
}

// The number of non-empty pieces between runs of white space.
export function countWords(text: string): number {
  let count = 0;
  for (const piece of text.split(whiteSpaceRun)) if (piece !== '') count += 1;
  return count;
}

// The text cut to its first n words. The pieces are those between runs of
// white space, so a text that begins with white space has an empty first
// piece, and it counts. Splitting stops after the pieces it needs, so a long
// text costs no more than a short one.
export function truncateWords(text: string, n: number): string {
  const pieces = text.split(whiteSpaceRun, n + 1);
  if (pieces.length <= n) return text;
  return `${pieces.slice(0, n).join(' ')}…`;
}
