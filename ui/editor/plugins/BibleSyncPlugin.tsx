// Holds the editor's place for the Story Bible sync, which comes with its own
// feature; the editor mounts it here so the plugins keep their order.
export default function BibleSyncPlugin() {
  return null;
}
