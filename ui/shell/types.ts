// The project records as the native project commands answer them. Keys stay
// snake_case because they are the stored record's own keys.

export interface ChapterMeta {
  id: string;
  title: string;
  // Position from 0; the chapter list is shown sorted by it.
  order: number;
  word_count: number;
  created_at: string;
  updated_at: string;
  // Left out of the stored record when there is none.
  summary?: string;
}

export interface ProjectMeta {
  id: string;
  title: string;
  genre: string;
  created_at: string;
  updated_at: string;
  chapters: ChapterMeta[];
}

// A sorted copy; the sort is stable, so chapters with equal order keep the
// sequence they were given in, as the native side keeps them on disk.
export function sortedByOrder(chapters: readonly ChapterMeta[]): ChapterMeta[] {
  return [...chapters].sort((a, b) => a.order - b.order);
}
