// Holds the editor's place for the entity highlighting, which comes with its own
// feature; the editor mounts it here so the plugins keep their order.
export default function EntityHighlightPlugin() {
  return null;
}
