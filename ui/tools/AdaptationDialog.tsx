import PlaceholderDialog from './PlaceholderDialog';

export default function AdaptationDialog({ onClose }: { onClose: () => void }) {
  return <PlaceholderDialog title="Adaptation Agents" onClose={onClose} />;
}
