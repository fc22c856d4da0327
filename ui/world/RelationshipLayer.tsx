import { labelPillWidth, relationshipCurve } from './boardLayout';
import type { WbEntity, WbRelationship } from './worldTypes';

const lineColour = '#78716c';

// The drawn relationships as dashed curves with an arrow head at the target
// and the label on a pill at the curve's middle.
export function RelationshipLayer({
  entities,
  relationships,
  width,
  height,
}: {
  entities: readonly WbEntity[];
  relationships: readonly WbRelationship[];
  width: number;
  height: number;
}) {
  const byId = new Map<string, WbEntity>();
  for (const entity of entities) if (!byId.has(entity.id)) byId.set(entity.id, entity);

  return (
    <svg width={width} height={height} className="pointer-events-none absolute top-0 left-0" aria-hidden="true">
      <defs>
        <marker
          id="wb-arrow"
          viewBox="0 0 7 5"
          markerWidth={7}
          markerHeight={5}
          refX={6}
          refY={2.5}
          orient="auto"
          markerUnits="strokeWidth"
        >
          <polygon points="0 0, 7 2.5, 0 5" fill={lineColour} opacity={0.75} />
        </marker>
      </defs>
      {relationships.map((relationship) => {
        const source = byId.get(relationship.source);
        const target = byId.get(relationship.target);
        if (!source || !target) return null;
        const curve = relationshipCurve(source, target);
        const pillWidth = labelPillWidth(relationship.label);
        return (
          <g key={relationship.id} data-testid="world-relationship">
            <path
              d={curve.path}
              fill="none"
              stroke={lineColour}
              strokeWidth={1.2}
              strokeDasharray="5 3"
              opacity={0.55}
              markerEnd="url(#wb-arrow)"
            />
            <rect
              x={curve.middle.x - pillWidth / 2}
              y={curve.middle.y - 7.5}
              width={pillWidth}
              height={15}
              rx={4}
              fill="#1c1917"
              fillOpacity={0.9}
              stroke="#44403c"
              strokeWidth={0.5}
            />
            <text
              x={curve.middle.x}
              y={curve.middle.y}
              textAnchor="middle"
              dominantBaseline="central"
              fontFamily="system-ui, sans-serif"
              fontSize={9.5}
              fill="#a8a29e"
            >
              {relationship.label}
            </text>
          </g>
        );
      })}
    </svg>
  );
}
