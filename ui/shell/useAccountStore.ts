import { create } from 'zustand';

// The signed-in user of the hosted service, as far as the frame needs it.
// Signing in itself arrives with the account feature; until then nobody is
// ever signed in.
export interface AccountUser {
  id: string;
  email?: string;
}

interface AccountState {
  user: AccountUser | null;
  isAuthModalOpen: boolean;
  isLoading: boolean;
  init: () => Promise<void>;
  openAuthModal: () => void;
  closeAuthModal: () => void;
}

export const useAccountStore = create<AccountState>()((set) => ({
  user: null,
  isAuthModalOpen: false,
  isLoading: true,
  init: async () => set({ isLoading: false }),
  openAuthModal: () => set({ isAuthModalOpen: true }),
  closeAuthModal: () => set({ isAuthModalOpen: false }),
}));
