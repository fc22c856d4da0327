import { useMusicStore } from './useMusicStore';

// The one audio element of the local track. It is made the first time the
// "Local file" tab shows and then lives as long as the page, following the
// music store, so the track plays on while the popover is closed and the
// controls act on the same playback when it opens again.
let audio: HTMLAudioElement | null = null;

function play(element: HTMLAudioElement): void {
  element.play().catch(() => useMusicStore.getState().setPlaying(false));
}

export function ensureLocalTrackAudio(): HTMLAudioElement {
  if (audio) return audio;
  const element = new Audio();
  element.loop = true;
  element.volume = useMusicStore.getState().volume;
  element.addEventListener('error', () => useMusicStore.getState().setPlaying(false));

  const follow = (trackUrl: string | null, isPlaying: boolean) => {
    if (trackUrl === null) {
      element.pause();
      if (element.hasAttribute('src')) {
        element.removeAttribute('src');
        element.load();
      }
      return;
    }
    if (element.getAttribute('src') !== trackUrl) {
      element.src = trackUrl;
      element.currentTime = 0;
    }
    if (isPlaying) play(element);
    else element.pause();
  };

  const initial = useMusicStore.getState();
  follow(initial.trackUrl, initial.isPlaying);
  useMusicStore.subscribe((state, previous) => {
    if (state.trackUrl !== previous.trackUrl || state.isPlaying !== previous.isPlaying) {
      follow(state.trackUrl, state.isPlaying);
    }
    if (state.volume !== previous.volume) element.volume = state.volume;
  });

  audio = element;
  return element;
}

// The element, when it has been made; for tests.
export function localTrackAudio(): HTMLAudioElement | null {
  return audio;
}
