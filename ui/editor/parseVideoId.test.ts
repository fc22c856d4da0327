import { describe, expect, it } from 'vitest';

import { parseVideoId, videoEmbedUrl } from './parseVideoId';

describe('parseVideoId', () => {
  it.each([
    ['an id alone', 'dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['an id with white space around it', '  a_b-C1d2E3f \n', 'a_b-C1d2E3f'],
    ['a watch link', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ', 'dQw4w9WgXcQ'],
    ['a watch link with other keys before "&v="', 'https://www.youtube.com/watch?list=PL1&index=3&v=jfKfPfyJRdk', 'jfKfPfyJRdk'],
    ['a watch link with a time after the id', 'https://youtube.com/watch?v=jfKfPfyJRdk&t=42s', 'jfKfPfyJRdk'],
    ['a short link', 'https://youtu.be/jfKfPfyJRdk?si=abc', 'jfKfPfyJRdk'],
    ['an embed link', 'https://www.youtube.com/embed/jfKfPfyJRdk', 'jfKfPfyJRdk'],
    ['a shorts link', 'https://youtube.com/shorts/jfKfPfyJRdk', 'jfKfPfyJRdk'],
    ['a music link', 'https://music.youtube.com/watch?v=jfKfPfyJRdk&feature=share', 'jfKfPfyJRdk'],
    ['characters after the 11 are ignored', 'https://youtu.be/jfKfPfyJRdkEXTRA', 'jfKfPfyJRdk'],
    ['an id part shorter than 11 characters', 'https://www.youtube.com/watch?v=short', null],
    ['12 characters alone are no id', 'dQw4w9WgXcQQ', null],
    ['"v=" not after "?" or "&"', 'https://example.com/#v=dQw4w9WgXcQ', null],
    ['a link of another site', 'https://example.com/watch', null],
    ['an id holding a character outside the alphabet', 'dQw4w9WgX"Q', null],
    ['the empty text', '', null],
  ])('%s', (_name, text, expected) => {
    expect(parseVideoId(text)).toBe(expected);
  });
});

describe('videoEmbedUrl', () => {
  it('loops the video by naming it as its own playlist', () => {
    expect(videoEmbedUrl('jfKfPfyJRdk')).toBe(
      'https://www.youtube.com/embed/jfKfPfyJRdk?autoplay=1&loop=1&playlist=jfKfPfyJRdk&rel=0&modestbranding=1',
    );
  });

  it.each(['', 'jfKfPfyJRdk&autoplay=0', '../../evil', 'jfKfPfyJRd/'])('builds no address from %j', (id) => {
    expect(videoEmbedUrl(id)).toBeNull();
  });
});
