// Whether an AI answer holds any text the writer could see. White space and
// format characters take no room on the page (zero-width spaces, word
// joiners, byte-order marks, soft hyphens): an answer of nothing else is an
// empty answer, whether it would replace a selection, end a chapter with a
// scene or show as a suggestion.

const visibleCharacter = /[^\s\p{Cf}]/u;

export function hasVisibleText(answer: string): boolean {
  return visibleCharacter.test(answer);
}
