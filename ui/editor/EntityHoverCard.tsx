export interface EntityHoverCardProps {
  text: string;
  entityType: string;
  description?: string;
}

// The marked name in the text. The card that opens on hover comes with entity
// highlighting; until then the name shows with its mark only.
export default function EntityHoverCard({ text }: EntityHoverCardProps) {
  return (
    <span style={{ borderBottom: '1px dotted rgba(180,120,40,0.5)', cursor: 'help' }}>{text}</span>
  );
}
