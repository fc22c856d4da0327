// Holds the editor's place for the world extraction queue, which comes with its own
// feature; the editor mounts it here so the plugins keep their order.
export default function ExtractionQueuePlugin() {
  return null;
}
