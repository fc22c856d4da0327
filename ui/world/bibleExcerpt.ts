import { whiteSpaceRun } from '../editor/chapterText';

export const excerptWordsEachSide = 100;

// The words around the writer's place that the Story Bible is asked about.
//
// The place is only approximated: it is the number of pieces in the text of
// the node that holds the caret (empty pieces at its ends counted), taken as
// a word position in the whole chapter. Without a caret the whole chapter
// text is the excerpt, unchanged.
export function bibleExcerpt(chapterText: string, anchorNodeText: string | null): string {
  if (anchorNodeText === null) return chapterText;
  const position = anchorNodeText.split(whiteSpaceRun).length;
  const from = Math.max(0, position - excerptWordsEachSide);
  // Only the pieces up to the excerpt's end are split off, so a long chapter
  // costs no more than a short one. Of those only the first can be empty.
  const words = chapterText.split(whiteSpaceRun, position + excerptWordsEachSide + 1).filter((piece) => piece !== '');
  const to = Math.min(words.length, position + excerptWordsEachSide);
  return words.slice(from, to).join(' ');
}
