import PlaceholderDialog from './PlaceholderDialog';

export default function GlobalReplace({ onClose }: { onClose: () => void }) {
  return <PlaceholderDialog title="Find & Replace" onClose={onClose} />;
}
