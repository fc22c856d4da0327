// The open project's story world for every view that shows or uses it: the
// World Board, the Bible tab, the continuity check and the assistant panels.
// Held in memory only; the world file on disk is the truth.

import { create } from 'zustand';

import { invoke } from '../shell/bridge';
import { dedupeRelationships } from './dedupeRelationships';
import type { WbEntity, WbRelationship, WorldbuildingData } from './worldTypes';

export type { WbEntity, WbRelationship, WorldbuildingData } from './worldTypes';

interface WorldState {
  entities: WbEntity[];
  relationships: WbRelationship[];
  // The project whose world was loaded last; null until the first load.
  projectId: string | null;

  load(projectId: string): Promise<void>;
  save(): Promise<void>;
  moveEntity(id: string, x: number, y: number): void;
  setData(entities: WbEntity[], relationships: WbRelationship[]): void;
}

function isWorld(value: unknown): value is WorldbuildingData {
  const data = value as Partial<WorldbuildingData> | null;
  return typeof data === 'object' && data !== null && Array.isArray(data.entities) && Array.isArray(data.relationships);
}

// Loads may overlap when the writer switches projects quickly; only the
// answer to the latest one may decide what the store shows.
let latestLoad = 0;

export const useWorldStore = create<WorldState>()((set, get) => ({
  entities: [],
  relationships: [],
  projectId: null,

  // Never rejects: a world that cannot be read shows as an empty one.
  load: async (projectId) => {
    const ticket = ++latestLoad;
    let data: WorldbuildingData | null = null;
    try {
      const answer = await invoke('load_worldbuilding', { projectId });
      if (isWorld(answer)) data = answer;
    } catch {
      // Shown as an empty world below.
    }
    if (ticket !== latestLoad) return;
    set({
      entities: data?.entities ?? [],
      relationships: data ? dedupeRelationships(data.relationships) : [],
      projectId,
    });
  },

  // Writes the card positions the store holds. The extraction queue and the
  // re-index may have merged new entities and relationships into the file
  // since the store last loaded it, so the positions are put onto the world
  // as it is on disk now instead of writing the store's older copy over it.
  // A world file that cannot be read is left alone rather than replaced.
  save: async () => {
    const { projectId, entities } = get();
    if (projectId === null) return;
    const positions = new Map(entities.map((entity) => [entity.id, entity]));
    try {
      const latest = await invoke('load_worldbuilding', { projectId });
      if (!isWorld(latest)) throw new Error('The world file did not read as a story world');
      const data: WorldbuildingData = {
        entities: latest.entities.map((entity) => {
          const placed = positions.get(entity.id);
          return placed ? { ...entity, x: placed.x, y: placed.y } : entity;
        }),
        relationships: dedupeRelationships(latest.relationships),
      };
      await invoke('save_worldbuilding', { projectId, data });
    } catch (error) {
      console.error('[WorldStore] save failed:', error);
    }
  },

  moveEntity: (id, x, y) =>
    set((state) => ({
      entities: state.entities.map((entity) => (entity.id === id ? { ...entity, x, y } : entity)),
    })),

  setData: (entities, relationships) => set({ entities, relationships: dedupeRelationships(relationships) }),
}));
