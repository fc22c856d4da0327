import type { WbRelationship } from './worldTypes';

// Sorting by code units, as the comparison operators do, rather than by the
// locale: the same two ids must always give the same key.
function pairKey(relationship: WbRelationship): string {
  const { source, target } = relationship;
  return source < target ? `${source}|||${target}` : `${target}|||${source}`;
}

// Keeps one relationship per unordered pair of entities: the first of the
// pair, unless a later one has a strictly longer label, which then takes the
// first one's place in the list. Labels are not compared otherwise, so two
// different relationships between the same pair collapse into one.
export function dedupeRelationships(relationships: readonly WbRelationship[]): WbRelationship[] {
  const kept = new Map<string, WbRelationship>();
  for (const relationship of relationships) {
    const key = pairKey(relationship);
    const current = kept.get(key);
    if (current === undefined || relationship.label.length > current.label.length) kept.set(key, relationship);
  }
  return [...kept.values()];
}
