// The open project's story world as the assistant panels read it. Loading
// and saving through the world commands come with the world views.

import { create } from 'zustand';

export interface WbEntity {
  id: string;
  entity_type: string;
  name: string;
  description: string;
  x: number;
  y: number;
}

export interface WbRelationship {
  id: string;
  source: string;
  target: string;
  label: string;
}

interface WorldState {
  entities: WbEntity[];
  relationships: WbRelationship[];
  projectId: string | null;
}

export const useWorldStore = create<WorldState>()(() => ({
  entities: [],
  relationships: [],
  projectId: null,
}));
