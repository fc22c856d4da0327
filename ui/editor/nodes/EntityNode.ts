import { DecoratorNode, type LexicalNode, type NodeKey, type SerializedLexicalNode, type Spread } from 'lexical';

export type SerializedEntityNode = Spread<
  { text: string; entityType: string; description?: string },
  SerializedLexicalNode
>;

// A known world-entity name in the chapter. Its text content is the name as
// the writer wrote it, so it counts as words and as chapter text.
//
// The node draws its own element and decorates nothing: a decoration would
// be a React portal per name, and React gives every portal container its
// whole set of event listeners, which the engine then weighs on every update
// of a chapter with hundreds of names. The hover card listens once, on the
// editor's root (EntityHoverCard).
export class EntityNode extends DecoratorNode<null> {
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

  // The entity a rescan finds the name to be now. The element shows only the
  // name, so it stays as it is.
  setEntry(entityType: string, description: string | undefined): void {
    const self = this.getWritable();
    self.__entityType = entityType;
    self.__description = description;
  }

  // The name, underlined with dots; the text of a mark never changes, so the
  // element is never updated.
  createDOM(): HTMLElement {
    const span = document.createElement('span');
    span.className = 'zen-entity';
    span.dataset.testid = 'entity-mark';
    span.textContent = this.__text;
    return span;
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

  decorate(): null {
    return null;
  }
}

export function createEntityNode(text: string, entityType: string, description?: string): EntityNode {
  return new EntityNode(text, entityType, description);
}

export function isEntityNode(node: LexicalNode | null | undefined): node is EntityNode {
  return node instanceof EntityNode;
}
