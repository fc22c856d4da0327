// Plain text of a stored chapter document: the text of each top-level block,
// blocks separated by a blank line. It never fails: anything that is not a
// document gives an empty text.

interface DocumentNode {
  type?: unknown;
  text?: unknown;
  children?: unknown;
}

function isNode(value: unknown): value is DocumentNode {
  return typeof value === 'object' && value !== null;
}

// Collects the text of one block without recursion, so a deeply nested
// document cannot exhaust the stack. Line breaks, tabs and an autocomplete
// suggestion on display are not chapter text.
function blockText(block: DocumentNode): string {
  let text = '';
  const pending: unknown[] = [block];
  while (pending.length > 0) {
    const node = pending.pop();
    if (!isNode(node)) continue;
    if (node.type === 'text' || node.type === 'entity') {
      if (typeof node.text === 'string') text += node.text;
    } else if (Array.isArray(node.children)) {
      for (let index = node.children.length - 1; index >= 0; index -= 1) pending.push(node.children[index]);
    }
  }
  return text.trim();
}

export function chapterDocumentToText(documentText: string): string {
  if (documentText === '') return '';
  let parsed: unknown;
  try {
    parsed = JSON.parse(documentText);
  } catch {
    return '';
  }
  if (!isNode(parsed)) return '';
  const root = (parsed as { root?: unknown }).root;
  if (!isNode(root) || !Array.isArray(root.children)) return '';
  return root.children
    .filter(isNode)
    .map(blockText)
    .filter((text) => text !== '')
    .join('\n\n');
}
