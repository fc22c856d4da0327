export interface ChapterEditorProps {
  sprintMode?: boolean;
}

// Fills the editor column. The rich-text editor of the active chapter takes
// this place; until then the column stays empty.
export default function ChapterEditor({ sprintMode = false }: ChapterEditorProps) {
  return <div className="h-full w-full" data-sprint-mode={sprintMode ? 'on' : 'off'} />;
}
