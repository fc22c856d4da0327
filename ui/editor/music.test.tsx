import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { localTrackAudio } from './localTrackAudio';
import MusicPopover from './MusicPopover';
import MusicToggleButton from './MusicToggleButton';
import { useMusicStore } from './useMusicStore';

const initialState = useMusicStore.getState();
let objectUrls = 0;

beforeEach(() => {
  objectUrls = 0;
  URL.createObjectURL = vi.fn(() => `blob:http://localhost/${++objectUrls}`);
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  act(() => useMusicStore.setState(initialState, true));
  localStorage.clear();
});

function chooseFile(name: string) {
  const field = screen.getByTestId('audio-file') as HTMLInputElement;
  fireEvent.change(field, { target: { files: [new File(['x'], name, { type: 'audio/mpeg' })] } });
}

describe('what the music store keeps across a restart', () => {
  it('saves only the volume and the chosen tab under "penmar-music"', () => {
    const store = useMusicStore.getState();
    store.setVolume(0.8);
    store.setSource('youtube');
    store.loadTrack('Night', 'blob:http://localhost/9');
    store.loadYtVideo('jfKfPfyJRdk');
    expect(localStorage.getItem('penmar-music')).toBe('{"state":{"volume":0.8,"source":"youtube"},"version":0}');
  });

  it.each([
    ['saved values', '{"state":{"volume":0.6,"source":"youtube"},"version":0}', { volume: 0.6, source: 'youtube' }],
    ['a volume outside 0..1', '{"state":{"volume":7,"source":"youtube"},"version":0}', { volume: 0.35, source: 'youtube' }],
    ['an unknown tab', '{"state":{"volume":0.2,"source":"radio"},"version":0}', { volume: 0.2, source: 'file' }],
    ['text that is not JSON', '{"state":', { volume: 0.35, source: 'file' }],
    ['nothing saved', null, { volume: 0.35, source: 'file' }],
  ])('restores %s', async (_name, saved, expected) => {
    if (saved !== null) localStorage.setItem('penmar-music', saved);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await useMusicStore.persist.rehydrate();
    const { volume, source, isOpen, trackUrl, ytVideoId } = useMusicStore.getState();
    expect({ volume, source }).toEqual(expected);
    expect({ isOpen, trackUrl, ytVideoId }).toEqual({ isOpen: false, trackUrl: null, ytVideoId: null });
  });
});

describe('the chosen track', () => {
  it.each([
    ['another track replaces an object address', 'blob:http://localhost/1', true],
    ['another track replaces an ordinary address', 'https://example.com/a.mp3', false],
  ])('%s: released %s', (_name, previous, released) => {
    const store = useMusicStore.getState();
    store.loadTrack('First', previous);
    store.setPlaying(true);
    store.loadTrack('Second', 'blob:http://localhost/2');
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(released ? 1 : 0);
    expect(useMusicStore.getState()).toMatchObject({ trackName: 'Second', trackUrl: 'blob:http://localhost/2', isPlaying: false });

    useMusicStore.getState().clearTrack();
    expect(URL.revokeObjectURL).toHaveBeenLastCalledWith('blob:http://localhost/2');
    expect(useMusicStore.getState()).toMatchObject({ trackName: null, trackUrl: null, isPlaying: false });
  });
});

describe('the music popover', () => {
  it('draws nothing while closed and closes on a click beside the card', () => {
    render(<MusicPopover />);
    expect(screen.queryByText('Ambient Music')).toBeNull();
    act(() => useMusicStore.getState().open());
    expect(screen.getByText('Ambient Music')).toBeTruthy();
    fireEvent.click(screen.getByTestId('music-backdrop'));
    expect(screen.queryByText('Ambient Music')).toBeNull();
  });

  it('closes on Escape and gives the focus back to what had it before', () => {
    render(
      <>
        <MusicToggleButton />
        <MusicPopover />
      </>,
    );
    const toggle = screen.getByRole('button', { name: 'Toggle music player' });
    toggle.focus();
    fireEvent.click(toggle);
    screen.getByRole('button', { name: 'YouTube' }).focus();

    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });

    expect(screen.queryByRole('dialog', { name: 'Ambient Music' })).toBeNull();
    expect(document.activeElement).toBe(toggle);
  });

  it('leaves the focus alone when it is elsewhere as the popover closes', () => {
    render(
      <>
        <input aria-label="Elsewhere" />
        <MusicToggleButton />
        <MusicPopover />
      </>,
    );
    const toggle = screen.getByRole('button', { name: 'Toggle music player' });
    toggle.focus();
    fireEvent.click(toggle);
    const elsewhere = screen.getByRole('textbox', { name: 'Elsewhere' });
    elsewhere.focus();

    fireEvent.keyDown(elsewhere, { key: 'Escape' });

    expect(screen.queryByRole('dialog', { name: 'Ambient Music' })).toBeNull();
    expect(document.activeElement).toBe(elsewhere);
  });

  it('switches between the local file and the video', () => {
    act(() => useMusicStore.getState().open());
    render(<MusicPopover />);
    expect(screen.getByText('No track loaded')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'YouTube' }));
    expect(useMusicStore.getState().source).toBe('youtube');
    expect(screen.getByPlaceholderText('Paste YouTube URL or video ID…')).toBeTruthy();
  });

  it('plays a local track on while the popover is closed, and the dot shows it', async () => {
    act(() => useMusicStore.getState().open());
    render(
      <>
        <MusicToggleButton />
        <MusicPopover />
      </>,
    );
    chooseFile('night rain.final.mp3');
    expect(screen.getByTestId('track-name').textContent).toBe('night rain.final');
    expect(screen.getByText('Change audio file…')).toBeTruthy();
    const audio = localTrackAudio()!;
    expect(audio.getAttribute('src')).toBe('blob:http://localhost/1');
    // Loading a track does not start it.
    expect(HTMLMediaElement.prototype.play).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play' })));
    expect(HTMLMediaElement.prototype.play).toHaveBeenCalledTimes(1);
    const pausesWhilePlaying = vi.mocked(HTMLMediaElement.prototype.pause).mock.calls.length;

    fireEvent.click(screen.getByRole('button', { name: 'Toggle music player' }));
    expect(screen.queryByText('Ambient Music')).toBeNull();
    expect(screen.getByTestId('music-playing-dot')).toBeTruthy();
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalledTimes(pausesWhilePlaying);

    fireEvent.click(screen.getByRole('button', { name: 'Toggle music player' }));
    expect(localTrackAudio()).toBe(audio);
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalledTimes(pausesWhilePlaying + 1);
    expect(useMusicStore.getState().isPlaying).toBe(false);
  });

  it('shows the paused state when the track cannot be played', async () => {
    act(() => useMusicStore.getState().open());
    render(<MusicPopover />);
    chooseFile('broken.mp3');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play' })));
    act(() => {
      localTrackAudio()!.dispatchEvent(new Event('error'));
    });
    expect(useMusicStore.getState().isPlaying).toBe(false);
    expect(screen.getByRole('button', { name: 'Play' })).toBeTruthy();
  });

  it('follows the volume slider', () => {
    act(() => useMusicStore.getState().open());
    render(<MusicPopover />);
    fireEvent.change(screen.getByLabelText('Volume'), { target: { value: '0.67' } });
    expect(screen.getByText('67%')).toBeTruthy();
    expect(localTrackAudio()!.volume).toBe(0.67);
  });
});

describe('the video', () => {
  function openVideoTab() {
    act(() => {
      useMusicStore.getState().open();
      useMusicStore.getState().setSource('youtube');
    });
    render(
      <>
        <MusicToggleButton />
        <MusicPopover />
      </>,
    );
    return screen.getByPlaceholderText('Paste YouTube URL or video ID…') as HTMLInputElement;
  }

  it('loads the embedded player for a pasted link on Enter', () => {
    const field = openVideoTab();
    fireEvent.change(field, { target: { value: 'https://youtu.be/jfKfPfyJRdk' } });
    fireEvent.keyDown(field, { key: 'Enter' });

    const frame = screen.getByTitle('YouTube music player') as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe(
      'https://www.youtube.com/embed/jfKfPfyJRdk?autoplay=1&loop=1&playlist=jfKfPfyJRdk&rel=0&modestbranding=1',
    );
    expect(frame.getAttribute('allow')).toBe('autoplay; encrypted-media');
    // The player runs in its own origin and may go full screen, and nothing more: no navigation of
    // our page, no dialogs, no popups.
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin');
    expect(frame.hasAttribute('allowfullscreen')).toBe(true);
    expect(useMusicStore.getState().ytInputUrl).toBe('');

    fireEvent.click(screen.getByRole('button', { name: 'Toggle music player' }));
    expect(screen.getByTestId('music-playing-dot')).toBeTruthy();
  });

  it('ignores text without a video id and keeps it', () => {
    const field = openVideoTab();
    fireEvent.change(field, { target: { value: 'not a link' } });
    fireEvent.click(screen.getByRole('button', { name: 'Load video ↵' }));
    expect(screen.queryByTitle('YouTube music player')).toBeNull();
    expect(field.value).toBe('not a link');
  });

  it('cannot load while the field is blank, and removes a loaded video', () => {
    const field = openVideoTab();
    fireEvent.change(field, { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Load video ↵' }) as HTMLButtonElement).disabled).toBe(true);

    act(() => useMusicStore.getState().loadYtVideo('jfKfPfyJRdk'));
    fireEvent.click(screen.getByRole('button', { name: 'Remove video' }));
    expect(useMusicStore.getState().ytVideoId).toBeNull();
    expect(screen.getByPlaceholderText('Paste YouTube URL or video ID…')).toBeTruthy();
  });
});
