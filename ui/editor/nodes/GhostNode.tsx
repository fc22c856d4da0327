import { DecoratorNode, type LexicalNode, type NodeKey, type SerializedLexicalNode, type Spread } from 'lexical';
import type { JSX } from 'react';

export type SerializedGhostNode = Spread<{ suggestion: string }, SerializedLexicalNode>;

// An autocomplete suggestion on display after the caret. It is one
// indivisible inline unit whose text content is empty, so a suggestion never
// counts as words or chapter text; autosave also leaves it out of the file.
export class GhostNode extends DecoratorNode<JSX.Element> {
  __suggestion: string;

  static getType(): string {
    return 'ghost';
  }

  static clone(node: GhostNode): GhostNode {
    return new GhostNode(node.__suggestion, node.__key);
  }

  static importJSON(json: SerializedGhostNode): GhostNode {
    return createGhostNode(json.suggestion);
  }

  constructor(suggestion: string, key?: NodeKey) {
    super(key);
    this.__suggestion = suggestion;
  }

  exportJSON(): SerializedGhostNode {
    return { ...super.exportJSON(), suggestion: this.getLatest().__suggestion };
  }

  getSuggestion(): string {
    return this.getLatest().__suggestion;
  }

  createDOM(): HTMLElement {
    const span = document.createElement('span');
    span.setAttribute('aria-hidden', 'true');
    span.style.color = '#57534e';
    span.style.pointerEvents = 'none';
    span.style.userSelect = 'none';
    return span;
  }

  updateDOM(): false {
    return false;
  }

  getTextContent(): string {
    return '';
  }

  isInline(): true {
    return true;
  }

  decorate(): JSX.Element {
    return <>{this.__suggestion}</>;
  }
}

export function createGhostNode(suggestion: string): GhostNode {
  return new GhostNode(suggestion);
}

export function isGhostNode(node: LexicalNode | null | undefined): node is GhostNode {
  return node instanceof GhostNode;
}
