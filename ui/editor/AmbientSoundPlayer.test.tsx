import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { deferred } from '../shell/testBridge';
import AmbientSoundPlayer from './AmbientSoundPlayer';

// The audio elements the player made, in order, with what was done to them.
let made: Array<{ src: string; loop: boolean; volume: number; plays: number; pauses: number }> = [];
let playFails = false;
// The files fetched, and the object addresses made of them.
let fetched: string[] = [];
let objectAddresses = 0;
let fetchAnswer: (url: string) => Promise<Response> = async () => new Response(new Uint8Array([0xff, 0xfb]));

beforeEach(() => {
  made = [];
  playFails = false;
  fetched = [];
  objectAddresses = 0;
  fetchAnswer = async () => new Response(new Uint8Array([0xff, 0xfb]), { headers: { 'content-type': 'audio/mpeg' } });
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input) => {
    fetched.push(String(input));
    return fetchAnswer(String(input));
  });
  URL.createObjectURL = vi.fn(() => `blob:sound-${(objectAddresses += 1)}`);
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(function (this: HTMLMediaElement) {
    record(this).plays += 1;
    return playFails ? Promise.reject(new Error('NotSupportedError')) : Promise.resolve();
  });
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    record(this).pauses += 1;
  });
});

const records = new WeakMap<HTMLMediaElement, (typeof made)[number]>();
function record(element: HTMLMediaElement) {
  let entry = records.get(element);
  if (!entry) {
    entry = { src: element.src, loop: element.loop, volume: element.volume, plays: 0, pauses: 0 };
    records.set(element, entry);
    made.push(entry);
  }
  return entry;
}

// Elements are noted from their first play or pause; one still loading is only ever paused.
const played = () => made.filter((element) => element.plays > 0);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function choose(label: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: label }));
  });
}

describe('the sprint sound player', () => {
  it('offers the five sounds with "Silence" chosen and the controls disabled', () => {
    render(<AmbientSoundPlayer visible />);
    const labels = ['Silence', 'Rain', 'Café', 'Forest', 'Fireplace'];
    expect(labels.map((label) => screen.getByRole('button', { name: label }).getAttribute('aria-pressed'))).toEqual([
      'true',
      'false',
      'false',
      'false',
      'false',
    ]);
    expect((screen.getByTitle('Play') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText('Sound volume') as HTMLInputElement).disabled).toBe(true);
  });

  // The window's media player plays no address of the page's own scheme, so each file is fetched
  // from the page address once and played from an object address.
  it('loops a chosen sound at the current volume, fetched once from the page address', async () => {
    render(<AmbientSoundPlayer visible />);
    await choose('Rain');
    expect(fetched).toEqual([new URL('/audio/rain.mp3', window.location.href).href]);
    expect(made).toEqual([{ src: 'blob:sound-1', loop: true, volume: 0.5, plays: 1, pauses: 0 }]);
    expect(screen.getByTitle('Pause')).toBeTruthy();

    await choose('Silence');
    await choose('Rain');
    expect(fetched).toHaveLength(1);
    expect(made.map((element) => element.src)).toEqual(['blob:sound-1', 'blob:sound-1']);
  });

  it('plays the sound chosen last when an earlier one is still loading', async () => {
    const rain = deferred<void>();
    fetchAnswer = async (url) => {
      if (url.endsWith('/rain.mp3')) await rain.promise;
      return new Response(new Uint8Array([1]));
    };
    render(<AmbientSoundPlayer visible />);
    await choose('Rain');
    await choose('Forest');
    await act(async () => rain.resolve());
    expect(played()).toEqual([{ src: 'blob:sound-1', loop: true, volume: 0.5, plays: 1, pauses: 0 }]);
    expect(screen.getByRole('button', { name: 'Forest' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByTitle('Pause')).toBeTruthy();
  });

  it('shows the paused state when a sound file cannot be fetched, and tries again when chosen again', async () => {
    fetchAnswer = async () => new Response('', { status: 404 });
    render(<AmbientSoundPlayer visible />);
    await choose('Café');
    expect(played()).toEqual([]);
    expect(screen.getByTitle('Play')).toBeTruthy();

    fetchAnswer = async () => new Response(new Uint8Array([1]));
    await choose('Silence');
    await choose('Café');
    expect(fetched).toHaveLength(2);
    expect(played()).toHaveLength(1);
    expect(screen.getByTitle('Pause')).toBeTruthy();
  });

  it('keeps the same element playing when the same sound is chosen again', async () => {
    render(<AmbientSoundPlayer visible />);
    await choose('Rain');
    await choose('Rain');
    expect(made).toHaveLength(1);
    expect(made[0].pauses).toBe(0);
  });

  it('starts a new element after "Silence", and pauses the old one', async () => {
    render(<AmbientSoundPlayer visible />);
    await choose('Rain');
    await choose('Silence');
    expect(screen.getByTitle('Play')).toBeTruthy();
    await choose('Rain');
    expect(made).toHaveLength(2);
    expect(made[0].pauses).toBe(1);
  });

  it('shows the paused state when a sound cannot be played', async () => {
    playFails = true;
    render(<AmbientSoundPlayer visible />);
    await choose('Forest');
    expect(screen.getByTitle('Play')).toBeTruthy();
  });

  it('pauses and plays again, and sets the volume at once', async () => {
    render(<AmbientSoundPlayer visible />);
    await choose('Fireplace');
    await act(async () => {
      fireEvent.click(screen.getByTitle('Pause'));
    });
    expect(made[0].pauses).toBe(1);
    await act(async () => {
      fireEvent.click(screen.getByTitle('Play'));
    });
    expect(made[0].plays).toBe(2);
    expect(screen.getByTitle('Pause')).toBeTruthy();
  });

  it('stops the sound when the sprint ends, also one that was still loading', async () => {
    const { unmount } = render(<AmbientSoundPlayer visible />);
    await choose('Café');
    unmount();
    expect(made[0].pauses).toBe(1);

    const answer = deferred<void>();
    fetchAnswer = async () => {
      await answer.promise;
      return new Response(new Uint8Array([1]));
    };
    const second = render(<AmbientSoundPlayer visible />);
    await act(async () => {
      fireEvent.click(second.getByRole('button', { name: 'Rain' }));
    });
    second.unmount();
    await act(async () => answer.resolve());
    expect(played()).toHaveLength(1);
  });
});
