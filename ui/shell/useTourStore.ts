import { create } from 'zustand';

// Whether the guided tour is drawn at this moment. The New Project dialog,
// which opens by itself on a first start just before the tour, leaves the
// dimming to the tour while it shows: under the dialog's own dimmed and
// blurred backdrop every spotlight would fall on a dark, empty box.
export const useTourStore = create<{ showing: boolean }>(() => ({ showing: false }));
