// Video ids of the video service are 11 characters of this alphabet.
const idCharacters = '[A-Za-z0-9_-]{11}';
const bareId = new RegExp(`^${idCharacters}$`);

// Where an id may stand in a pasted link, tried in this order: a "v" query
// key, the short-link host, an embed path, a shorts path, the music host's
// watch page.
const linkPatterns = [
  new RegExp(`[?&]v=(${idCharacters})`),
  new RegExp(`youtu\\.be/(${idCharacters})`),
  new RegExp(`/embed/(${idCharacters})`),
  new RegExp(`/shorts/(${idCharacters})`),
  new RegExp(`music\\.youtube\\.com/watch\\?v=(${idCharacters})`),
];

export function isVideoId(text: string): boolean {
  return bareId.test(text);
}

// The id of the video that a pasted link or id names, or null.
export function parseVideoId(text: string): string | null {
  const trimmed = text.trim();
  if (isVideoId(trimmed)) return trimmed;
  for (const pattern of linkPatterns) {
    const match = pattern.exec(trimmed);
    if (match) return match[1];
  }
  return null;
}

// The address of the embedded player that loops the video. Built only from
// an id that passed the check, so nothing pasted can change where the frame
// points or what it is asked.
export function videoEmbedUrl(id: string): string | null {
  if (!isVideoId(id)) return null;
  return `https://www.youtube.com/embed/${id}?autoplay=1&loop=1&playlist=${id}&rel=0&modestbranding=1`;
}
