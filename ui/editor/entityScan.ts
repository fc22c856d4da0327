// Marking the names of known world entities in the chapter: the map of names
// and the rescan that turns each found name into an entity mark.

import { $createTextNode, $isElementNode, $isTextNode, type LexicalNode, type TextNode } from 'lexical';

import { createEntityNode, isEntityNode, type EntityNode } from './nodes/EntityNode';

export interface NameEntry {
  name: string;
  entity_type: string;
  description: string;
}

function usableName(name: unknown): name is string {
  return typeof name === 'string' && name.trim() !== '';
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// Names in lower case (locale-independent) to their entries. Entering a name
// already known replaces its entry and keeps its place; new names go last.
export class NameMap {
  private readonly entries = new Map<string, NameEntry>();

  get size(): number {
    return this.entries.size;
  }

  clear(): void {
    this.entries.clear();
  }

  // Records of list_world_entities: {entity_type, name, description}.
  replaceWithWorldEntities(records: unknown): void {
    this.entries.clear();
    if (!Array.isArray(records)) return;
    for (const record of records) {
      const entity = record as { name?: unknown; entity_type?: unknown; description?: unknown } | null;
      if (entity && usableName(entity.name)) {
        this.enter({ name: entity.name, entity_type: text(entity.entity_type), description: text(entity.description) });
      }
    }
  }

  // Entities as the extraction names them: {type, name, description}.
  addExtracted(entities: readonly unknown[]): void {
    for (const item of entities) {
      const entity = item as { name?: unknown; type?: unknown; description?: unknown } | null;
      if (entity && usableName(entity.name)) {
        this.enter({ name: entity.name, entity_type: text(entity.type), description: text(entity.description) });
      }
    }
  }

  private enter(entry: NameEntry): void {
    this.entries.set(entry.name.toLowerCase(), entry);
  }

  // The names longest first; names of equal length keep the map's order.
  scanOrder(): Array<[string, NameEntry]> {
    return [...this.entries.entries()].sort((a, b) => b[0].length - a[0].length);
  }
}

// Final sigma lowers to its own letter at the end of a word only; the search
// treats both forms alike and the exact check below decides.
function searchForm(value: string): string {
  return value.replace(/ς/g, 'σ');
}

// A text lowered one code point at a time, with the text offset of each
// lowered unit, so that a match in the lowered form maps back to the text
// even where lowering changes the length (İ lowers to two units).
interface Lowered {
  text: string;
  origin: number[];
}

function lowerWithOffsets(value: string): Lowered {
  let lowered = '';
  const origin: number[] = [];
  let index = 0;
  for (const character of value) {
    const lower = character.toLowerCase();
    for (let unit = 0; unit < lower.length; unit += 1) origin.push(index);
    lowered += lower;
    index += character.length;
  }
  origin.push(value.length);
  return { text: searchForm(lowered), origin };
}

// The first span of `value` whose lower-case form equals `name` (already in
// lower case), as [start, end) offsets, or null. No word boundary is needed.
export function findName(value: string, lowered: Lowered, name: string): [number, number] | null {
  const wanted = searchForm(name);
  let from = 0;
  for (;;) {
    const at = lowered.text.indexOf(wanted, from);
    if (at < 0) return null;
    from = at + 1;
    const start = lowered.origin[at];
    const end = lowered.origin[at + wanted.length];
    // The match must begin and end on whole characters of the text.
    if ((at > 0 && lowered.origin[at - 1] === start) || lowered.origin[at + wanted.length - 1] === end) continue;
    if (value.slice(start, end).toLowerCase() === name) return [start, end];
  }
}

// The first name (in scan order) found in a text, with its span.
export function firstName(value: string, names: Array<[string, NameEntry]>): { span: [number, number]; entry: NameEntry } | null {
  if (value === '' || names.length === 0) return null;
  const lowered = lowerWithOffsets(value);
  for (const [name, entry] of names) {
    const span = findName(value, lowered, name);
    if (span) return { span, entry };
  }
  return null;
}

function collectNodes(node: LexicalNode, entities: EntityNode[], texts: TextNode[]): void {
  if (isEntityNode(node)) entities.push(node);
  // Tabs and other special text kinds are not scanned.
  else if ($isTextNode(node) && node.getType() === 'text') texts.push(node);
  else if ($isElementNode(node)) for (const child of node.getChildren()) collectNodes(child, entities, texts);
}

// The rescan of one top-level block of the chapter and all it holds, inside
// an editor update: every mark turns back into plain text, then each text
// node takes at most one name. The text itself never changes; it is only
// divided into text nodes and marks. Nothing a block holds depends on
// another block, so the chapter may be rescanned one block at a time.
function $rescanBlock(block: LexicalNode, names: Array<[string, NameEntry]>): void {
  const entities: EntityNode[] = [];
  const texts: TextNode[] = [];
  collectNodes(block, entities, texts);
  for (const entity of entities) {
    const plain = $createTextNode(entity.getTextContent());
    entity.replace(plain);
    texts.push(plain);
  }

  for (const node of texts) {
    const value = node.getTextContent();
    const found = firstName(value, names);
    if (!found) continue;
    const [start, end] = found.span;
    let target: TextNode;
    if (start === 0 && end === value.length) target = node;
    else if (start === 0) target = node.splitText(end)[0];
    else target = node.splitText(start, end)[1];
    target.replace(createEntityNode(value.slice(start, end), found.entry.entity_type, found.entry.description));
  }
}

// Rescans a block, touching only what a rescan changes, and answers how many
// marks and runs of text it looked at (the measure of a rescan's work).
//
// Most of a long chapter is already marked as a rescan would mark it, and
// where it is not, it is mostly that a name's entry changed (an extraction
// describes every name anew). A mark whose whole text is still the first name
// found in it comes out of the rescan as itself with that name's entry, so it
// takes the entry in place: its element shows only its text and stays as it
// is, and the engine has nothing to lay out again. Only a block where a mark
// loses or changes its name, or a run of text holds a name, is rescanned
// whole. Remaking a mark also touches the text beside it, which the editor
// joins with a like neighbour or drops when empty; but the editor never holds
// such text (it joins it whenever it reads or changes a chapter), so taking
// the entry in place leaves the block as the whole rescan would.
export function $rescanBlockWhereChanged(block: LexicalNode, names: Array<[string, NameEntry]>): number {
  const entities: EntityNode[] = [];
  const texts: TextNode[] = [];
  collectNodes(block, entities, texts);
  const looked = entities.length + texts.length;
  const newEntries: Array<[EntityNode, NameEntry]> = [];
  for (const entity of entities) {
    const text = entity.getTextContent();
    const found = firstName(text, names);
    if (found === null || found.span[0] !== 0 || found.span[1] !== text.length) {
      $rescanBlock(block, names);
      return looked;
    }
    if (found.entry.entity_type !== entity.getEntityType() || found.entry.description !== entity.getDescription()) {
      newEntries.push([entity, found.entry]);
    }
  }
  if (texts.some((node) => firstName(node.getTextContent(), names) !== null)) {
    $rescanBlock(block, names);
    return looked;
  }
  if (newEntries.length === 0) return looked;
  for (const [entity, entry] of newEntries) entity.setEntry(entry.entity_type, entry.description);
  // The block is made anew with its marks, as when they are remade, so that a
  // state after the rescan shares no block whose marks changed with the state
  // before it (an undo finds the blocks it must mark again by that). Its
  // element stays as it is all the same.
  block.getWritable();
  return looked;
}
