// The sounds of the sprint player, in display order. The files are noise
// beds of our own (see scripts/make-ambient-sounds).
export interface AmbientSound {
  id: string;
  label: string;
  file: string | null;
}

export const ambientSounds: readonly AmbientSound[] = [
  { id: 'silence', label: 'Silence', file: null },
  { id: 'rain', label: 'Rain', file: '/audio/rain.mp3' },
  { id: 'cafe', label: 'Café', file: '/audio/cafe.mp3' },
  { id: 'forest', label: 'Forest', file: '/audio/forest.mp3' },
  { id: 'fireplace', label: 'Fireplace', file: '/audio/fireplace.mp3' },
];
