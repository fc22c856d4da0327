// Holds the editor's place for the inline assistant, which comes with its own
// feature; the editor mounts it here so the plugins keep their order.
export default function InlineAI() {
  return null;
}
