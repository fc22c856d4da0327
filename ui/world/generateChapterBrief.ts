export interface ChapterBriefRequest {
  title: string;
  genre: string;
  text: string;
}

// Asks the AI service for a chapter brief. This build has no AI client yet,
// so every request fails and its caller keeps what it had.
export async function generateChapterBrief(request: ChapterBriefRequest): Promise<string> {
  void request;
  throw new Error('Chapter briefs are not available in this build yet');
}
