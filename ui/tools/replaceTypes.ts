// The answers of the native replace commands.

// One chapter's line of preview_global_replace, for a chapter with matches.
export interface ReplacePreviewItem {
  chapter_id: string;
  chapter_title: string;
  match_count: number;
}

// What global_replace answers.
export interface ReplaceSummary {
  chapters_modified: number;
  occurrences_replaced: number;
}
