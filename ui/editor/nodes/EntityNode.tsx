import { DecoratorNode, type LexicalNode, type NodeKey, type SerializedLexicalNode, type Spread } from 'lexical';
import type { JSX } from 'react';

import EntityHoverCard from '../EntityHoverCard';

export type SerializedEntityNode = Spread<
  { text: string; entityType: string; description?: string },
  SerializedLexicalNode
>;

// A known world-entity name in the chapter. Its text content is the name as
// the writer wrote it, so it counts as words and as chapter text.
export class EntityNode extends DecoratorNode<JSX.Element> {
  __text: string;
  __entityType: string;
  __description: string | undefined;

  static getType(): string {
    return 'entity';
  }

  static clone(node: EntityNode): EntityNode {
    return new EntityNode(node.__text, node.__entityType, node.__description, node.__key);
  }

  static importJSON(json: SerializedEntityNode): EntityNode {
    return createEntityNode(json.text, json.entityType, json.description);
  }

  constructor(text: string, entityType: string, description?: string, key?: NodeKey) {
    super(key);
    this.__text = text;
    this.__entityType = entityType;
    this.__description = description;
  }

  exportJSON(): SerializedEntityNode {
    const self = this.getLatest();
    const json: SerializedEntityNode = { ...super.exportJSON(), text: self.__text, entityType: self.__entityType };
    // The stored form has no description key when the entity has none.
    if (self.__description !== undefined) json.description = self.__description;
    return json;
  }

  getEntityType(): string {
    return this.getLatest().__entityType;
  }

  getDescription(): string | undefined {
    return this.getLatest().__description;
  }

  createDOM(): HTMLElement {
    return document.createElement('span');
  }

  updateDOM(): false {
    return false;
  }

  getTextContent(): string {
    return this.getLatest().__text;
  }

  isInline(): true {
    return true;
  }

  decorate(): JSX.Element {
    return <EntityHoverCard text={this.__text} entityType={this.__entityType} description={this.__description} />;
  }
}

export function createEntityNode(text: string, entityType: string, description?: string): EntityNode {
  return new EntityNode(text, entityType, description);
}

export function isEntityNode(node: LexicalNode | null | undefined): node is EntityNode {
  return node instanceof EntityNode;
}
