import PlaceholderDialog from './PlaceholderDialog';

export default function GlobalChangeDialog({ onClose }: { onClose: () => void }) {
  return <PlaceholderDialog title="AI Global Change" onClose={onClose} />;
}
