// Holds the editor's place for the autocomplete suggestions, which comes with its own
// feature; the editor mounts it here so the plugins keep their order.
export default function GhostSuggestion() {
  return null;
}
