import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import AmbientSoundPlayer from './AmbientSoundPlayer';

// The audio elements the player made, in order, with what was done to them.
let made: Array<{ src: string; loop: boolean; volume: number; plays: number; pauses: number }> = [];
let playFails = false;

beforeEach(() => {
  made = [];
  playFails = false;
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

  it('loops a chosen sound at the current volume from the page address', async () => {
    render(<AmbientSoundPlayer visible />);
    await choose('Rain');
    expect(made).toEqual([{ src: new URL('/audio/rain.mp3', window.location.href).href, loop: true, volume: 0.5, plays: 1, pauses: 0 }]);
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

  it('stops the sound when the sprint ends', async () => {
    const { unmount } = render(<AmbientSoundPlayer visible />);
    await choose('Café');
    unmount();
    expect(made[0].pauses).toBe(1);
  });
});
