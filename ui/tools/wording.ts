// Counts in the dialogs' sentences: the noun takes its plural form for every
// count but exactly one, zero included ("0 chapters").

export function noun(count: number, singular: string, plural = `${singular}s`): string {
  return count === 1 ? singular : plural;
}

export function counted(count: number, singular: string, plural = `${singular}s`): string {
  return `${count} ${noun(count, singular, plural)}`;
}
