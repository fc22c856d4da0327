// The geometry of the World Board: which relationships are drawn and which
// are only counted, how big the board is, the curves between cards, zoom
// steps and where the hover card goes. No React here, so it can be tested
// as plain data.

import type { WbEntity, WbRelationship } from './worldTypes';

export const cardWidth = 200;
export const cardHeight = 130;
export const initialPan = { x: 60, y: 60 };
export const minZoom = 0.3;
export const maxZoom = 2;
export const wheelZoomStep = 0.08;
export const buttonZoomStep = 0.15;
// Each card draws at most this many of its own nearest connections.
export const drawnPerEntity = 2;

export interface Point {
  x: number;
  y: number;
}

export function relationshipsOnView(relationships: readonly WbRelationship[], onView: readonly WbEntity[]): WbRelationship[] {
  const ids = new Set(onView.map((entity) => entity.id));
  return relationships.filter((relationship) => ids.has(relationship.source) && ids.has(relationship.target));
}

function byId(entities: readonly WbEntity[]): Map<string, WbEntity> {
  const map = new Map<string, WbEntity>();
  for (const entity of entities) if (!map.has(entity.id)) map.set(entity.id, entity);
  return map;
}

function cornerDistance(a: WbEntity | undefined, b: WbEntity | undefined): number {
  if (!a || !b) return Infinity;
  return Math.hypot(a.x - b.x, a.y - b.y);
}

export interface BoardConnections {
  // In the order of the relationship list.
  drawn: WbRelationship[];
  // Per entity id: its relationships on view that are not drawn.
  overflow: Map<string, WbRelationship[]>;
}

// A board with many connections would be a tangle of lines. Each card picks
// its two nearest connections to draw; a connection is drawn when either of
// its ends picked it, and every other one is listed under both of its cards.
export function boardConnections(onView: readonly WbEntity[], visible: readonly WbRelationship[]): BoardConnections {
  const entities = byId(onView);
  const marked = new Set<WbRelationship>();
  for (const entity of onView) {
    const own = visible.filter((relationship) => relationship.source === entity.id || relationship.target === entity.id);
    const nearest = own
      .map((relationship, index) => ({
        relationship,
        index,
        distance: cornerDistance(entities.get(relationship.source), entities.get(relationship.target)),
      }))
      .sort((a, b) => a.distance - b.distance || a.index - b.index)
      .slice(0, drawnPerEntity);
    for (const { relationship } of nearest) marked.add(relationship);
  }
  const drawn = visible.filter((relationship) => marked.has(relationship));
  const overflow = new Map<string, WbRelationship[]>();
  for (const entity of onView) {
    const rest = visible.filter(
      (relationship) =>
        !marked.has(relationship) && (relationship.source === entity.id || relationship.target === entity.id),
    );
    if (rest.length > 0 && !overflow.has(entity.id)) overflow.set(entity.id, rest);
  }
  return { drawn, overflow };
}

// The layer grows with the cards so the last ones can still be panned to.
export function layerSize(onView: readonly WbEntity[]): { width: number; height: number } {
  let width = 2000;
  let height = 1400;
  for (const entity of onView) {
    width = Math.max(width, entity.x + 300);
    height = Math.max(height, entity.y + 230);
  }
  return { width, height };
}

export interface Curve {
  start: Point;
  control: Point;
  end: Point;
  // The curve's middle point, where the label sits.
  middle: Point;
  path: string;
}

// A gentle bend from one card to the other, stopping short of both cards'
// centres so the arrow head shows beside the target card.
export function relationshipCurve(source: WbEntity, target: WbEntity): Curve {
  const from = { x: source.x + cardWidth / 2, y: source.y + cardHeight / 2 };
  const to = { x: target.x + cardWidth / 2, y: target.y + cardHeight / 2 };
  const d = Math.hypot(to.x - from.x, to.y - from.y) || 1;
  const ux = (to.x - from.x) / d;
  const uy = (to.y - from.y) / d;
  const start = { x: from.x + ux * 58, y: from.y + uy * 58 };
  const end = { x: to.x - ux * 58, y: to.y - uy * 58 };
  const mx = (from.x + to.x) / 2;
  const my = (from.y + to.y) / 2;
  const control = { x: mx - uy * 0.08 * d, y: my + ux * 0.08 * d };
  const middle = {
    x: 0.25 * start.x + 0.5 * control.x + 0.25 * end.x,
    y: 0.25 * start.y + 0.5 * control.y + 0.25 * end.y,
  };
  return { start, control, end, middle, path: `M ${start.x} ${start.y} Q ${control.x} ${control.y} ${end.x} ${end.y}` };
}

export function labelPillWidth(label: string): number {
  return label.length * 5.5 + 14;
}

// Steps are whole hundredths, so the sum is rounded to hundredths to keep
// repeated steps from drifting (1.9 + 0.15 must end at the bound 2).
export function stepZoom(zoom: number, step: number): number {
  const next = Math.round((zoom + step) * 100) / 100;
  return Math.min(maxZoom, Math.max(minZoom, next));
}

// A wheel turned towards the writer zooms out; any other movement,
// including a purely sideways one, zooms in.
export function wheelZoom(zoom: number, deltaY: number): number {
  return stepZoom(zoom, deltaY > 0 ? -wheelZoomStep : wheelZoomStep);
}

export function overflowLabel(count: number): string {
  return `↔ ${count} more connection${count === 1 ? '' : 's'}`;
}

export const hoverCardWidth = 260;

// Right of the card when it fits in the window, else left of it; the top
// follows the card but stays on screen.
export function hoverCardPlace(
  card: { left: number; right: number; top: number },
  window: { width: number; height: number },
): Point {
  const x = card.right + 14 + hoverCardWidth < window.width ? card.right + 14 : card.left - 14 - hoverCardWidth;
  const y = Math.min(Math.max(card.top, 8), window.height - 320);
  return { x, y };
}

export const legendTypes = ['character', 'location', 'organization', 'lore', 'event'] as const;

export function legendEntries(onView: readonly WbEntity[]): Array<{ type: string; label: string; count: number }> {
  return legendTypes
    .map((type) => ({
      type,
      label: `${type[0].toUpperCase()}${type.slice(1)}s`,
      count: onView.filter((entity) => entity.entity_type === type).length,
    }))
    .filter((entry) => entry.count > 0);
}
