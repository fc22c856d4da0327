import { $getRoot, type EditorState } from 'lexical';

// A suggestion on display is the editor's own passing state, never part of a
// chapter. These remove every "ghost" node from a document's JSON form,
// keeping every other node and the order of each node's keys.

interface JsonNode {
  type?: unknown;
  children?: unknown;
  [key: string]: unknown;
}

function isJsonNode(value: unknown): value is JsonNode {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function withoutGhosts<T>(node: T): T {
  if (!isJsonNode(node) || !Array.isArray(node.children)) return node;
  const children = node.children
    .filter((child) => !(isJsonNode(child) && child.type === 'ghost'))
    .map((child) => withoutGhosts(child));
  return { ...node, children } as T;
}

// The editor text: top-level blocks joined by blank lines, a line break as a
// line feed, a tab as a tab, an entity as its name and a suggestion as nothing.
export function editorText(state: EditorState): string {
  return state.read(() => $getRoot().getTextContent());
}
