// Lets a view outside the chapter editor hand the keyboard to it. Sprint mode
// does so when its goal dialog closes: the dialog held the focus, and the
// words the writer types next belong in the chapter.

let focusChapterEditor: (() => void) | null = null;

// The chapter editor provides its focus while it is mounted; the returned
// function withdraws it.
export function provideEditorFocus(focus: () => void): () => void {
  focusChapterEditor = focus;
  return () => {
    if (focusChapterEditor === focus) focusChapterEditor = null;
  };
}

// Puts the caret back into the chapter, where it was, or at the end of the
// text when the editor never had one.
export function focusEditor(): void {
  focusChapterEditor?.();
}
