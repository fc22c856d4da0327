import { create } from 'zustand';

// What autosave tells the writer: chapters whose latest save failed (they are
// retried on the next pause), and a chapter that could not be opened.
interface AutosaveStatus {
  // Error text of the latest failed save of each chapter still unsaved,
  // keyed by project and chapter id.
  unsaved: Record<string, string>;
  // Why the active chapter could not be opened, or null.
  openError: string | null;
}

export const useAutosaveStatus = create<AutosaveStatus>()(() => ({ unsaved: {}, openError: null }));
