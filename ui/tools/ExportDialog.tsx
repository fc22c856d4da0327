import PlaceholderDialog from './PlaceholderDialog';

export default function ExportDialog({ onClose }: { onClose: () => void }) {
  return <PlaceholderDialog title="Export Manuscript" onClose={onClose} />;
}
