// Sound in the real window: the sprint's ambient sounds are served from the program's own scheme
// and played by WebKit's media player, which reads them in byte ranges.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { hostAnswer, openStudio, skipTour, temporaryFolders } from './studio.mjs';

const timeout = 90000;

test('each ambient sound of sprint mode plays in the window', { timeout }, async (t) => {
  const folders = await temporaryFolders(t);
  hostAnswer(folders, 'create_project', { title: 'The Salt Road', genre: 'Novel' });
  const studio = await openStudio(t, folders);
  await skipTour(studio);

  // The player keeps its audio element to itself; the page's media elements are noted as they
  // start, and the files it fetches as it asks for them.
  await studio.run(`window.startedMedia = [];
    const play = HTMLMediaElement.prototype.play;
    HTMLMediaElement.prototype.play = function () { window.startedMedia.push(this); return play.call(this); };
    window.fetchedFiles = [];
    const fetchFile = window.fetch;
    window.fetch = function (input, ...rest) { window.fetchedFiles.push(String(input)); return fetchFile.call(this, input, ...rest); };`);
  await studio.click('#tut-sprint');
  await studio.clickButton('Start Sprint');
  await studio.waitFor(`return document.querySelector('[data-testid="ambient-sound-player"]')`, 'the sound player');

  for (const [index, [label, file]] of [
    ['Rain', 'rain.mp3'],
    ['Café', 'cafe.mp3'],
    ['Forest', 'forest.mp3'],
    ['Fireplace', 'fireplace.mp3'],
  ].entries()) {
    // The controls fade out 3 s after the pointer last moved.
    await studio.run(`window.dispatchEvent(new MouseEvent('mousemove'))`);
    await studio.clickButton(label);
    const playing = await studio
      .waitFor(
        `const media = window.startedMedia[${index}];
         const button = document.querySelector('[data-testid="ambient-sound-player"] button[title]');
         return media && !media.paused && media.currentTime > 0.3 && button.title === 'Pause'
           && { src: media.src, fetched: window.fetchedFiles.at(-1), duration: media.duration, loop: media.loop };`,
        `${label} to play`,
        10000,
      )
      .catch(async (error) => {
        const media = await studio.run(`const media = window.startedMedia[${index}];
          return media && { src: media.src, error: media.error?.code, time: media.currentTime, paused: media.paused }`);
        throw new Error(`${label} did not play: ${JSON.stringify(media)}\n${error.message}`);
      });
    // The media player plays no address of the program's own scheme: the file is played from
    // an object address of its bytes.
    assert.equal(playing.fetched, `penmar-app://localhost/audio/${file}`);
    assert.match(playing.src, /^blob:penmar-app:\/\/localhost\//);
    assert.equal(playing.loop, true);
    assert.ok(playing.duration > 10, `${label} is read whole: ${playing.duration} s`);
  }
  // Each sound started an element of its own, and only the last one still plays.
  assert.equal(await studio.run(`return window.startedMedia.filter((media) => !media.paused).length`), 1);
  assert.equal(await studio.run(`return window.startedMedia.length`), 4);

  await studio.run(`window.dispatchEvent(new MouseEvent('mousemove'))`);
  await studio.clickButton('Silence');
  await studio.waitFor(`return window.startedMedia.every((media) => media.paused)`, 'silence');
});
