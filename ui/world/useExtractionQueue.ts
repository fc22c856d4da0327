// The background extraction queue. Chapter texts wait here, kept in local
// storage so that nothing queued is lost when the program closes, and are
// worked off one by one while the browser is online: the AI service names
// the world entities and relationships of each text, and merge_worldbuilding
// folds them into the project's world file.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';

import { invoke } from '../shell/bridge';
import { tolerantJsonStorage } from '../shell/tolerantStorage';
import { extractWorld, mergeArguments, type ExtractedEntity } from './extractWorld';

export interface ExtractionPacket {
  id: string;
  projectId: string;
  chapterId: string;
  // The whole chapter text, trimmed.
  text: string;
  // Milliseconds since 1970.
  createdAt: number;
  // Failed attempts so far.
  retries: number;
}

export const extractionQueueStorageKey = 'pn_extraction_queue';

// A packet that has failed this many drains is dropped at the end of the
// last one.
export const failuresBeforeDrop = 3;

interface ExtractionQueueState {
  packets: ExtractionPacket[];
  // The entities the last drain that found any was given, as the AI wrote
  // them; entity highlighting takes up their names.
  recentEntities: ExtractedEntity[];
  isAiOnline: boolean;
  // Written by the health check; nothing depends on it.
  isChromaOnline: boolean;
  isDraining: boolean;

  enqueue(projectId: string, chapterId: string, text: string): void;
  drain(): Promise<void>;
  setAiOnline(online: boolean): void;
  setChromaOnline(online: boolean): void;
}

function browserOnline(): boolean {
  return typeof navigator === 'undefined' || typeof navigator.onLine !== 'boolean' ? true : navigator.onLine;
}

function isPacket(value: unknown): value is ExtractionPacket {
  const packet = value as Partial<ExtractionPacket> | null;
  return (
    typeof packet === 'object' &&
    packet !== null &&
    typeof packet.id === 'string' &&
    typeof packet.projectId === 'string' &&
    typeof packet.chapterId === 'string' &&
    typeof packet.text === 'string' &&
    typeof packet.createdAt === 'number' &&
    typeof packet.retries === 'number'
  );
}

export const useExtractionQueue = create<ExtractionQueueState>()(
  persist(
    (set, get) => ({
      packets: [],
      recentEntities: [],
      isAiOnline: browserOnline(),
      isChromaOnline: false,
      isDraining: false,

      enqueue: (projectId, chapterId, text) => {
        const packet: ExtractionPacket = {
          id: crypto.randomUUID(),
          projectId,
          chapterId,
          text,
          createdAt: Date.now(),
          retries: 0,
        };
        set((state) => ({ packets: [...state.packets, packet] }));
        if (get().isAiOnline) void get().drain();
      },

      drain: async () => {
        const { isDraining, isAiOnline, packets } = get();
        if (isDraining || !isAiOnline || packets.length === 0) return;
        set({ isDraining: true });

        // Packets queued from here on wait for the next drain.
        const finished = new Set<string>();
        const found: ExtractedEntity[] = [];
        for (const packet of packets) {
          try {
            const result = await extractWorld(packet.text);
            const { newEntities, newRelationships } = mergeArguments(result);
            if (newEntities.length > 0 || newRelationships.length > 0) {
              // The packet's own project, which need not be the open one.
              await invoke('merge_worldbuilding', { projectId: packet.projectId, newEntities, newRelationships });
            }
            finished.add(packet.id);
            // Each name is marked with its packet's project, so highlighting never marks it in another project.
            found.push(
              ...result.entities.map((entity) =>
                entity && typeof entity === 'object' ? { ...entity, projectId: packet.projectId } : entity,
              ),
            );
          } catch (error) {
            console.warn('[extractionQueue] packet failed, will retry:', packet.id, error);
            set((state) => ({
              packets: state.packets.map((queued) =>
                queued.id === packet.id ? { ...queued, retries: queued.retries + 1 } : queued,
              ),
            }));
          }
        }

        set((state) => ({
          packets: state.packets.filter((queued) => !finished.has(queued.id) && queued.retries < failuresBeforeDrop),
          isDraining: false,
          recentEntities: found.length > 0 ? found : state.recentEntities,
        }));
      },

      setAiOnline: (online) => set({ isAiOnline: online }),
      setChromaOnline: (online) => set({ isChromaOnline: online }),
    }),
    {
      name: extractionQueueStorageKey,
      // A full local storage must not stop the queue: what it refuses stays
      // queued in memory, in order, and is stored with the next change.
      storage: tolerantJsonStorage('[extractionQueue]'),
      version: 0,
      // Only the queue itself outlives the page; the flags describe this run.
      partialize: (state) => ({ packets: state.packets }),
      // A stored queue that is not a list of packets (written by hand, or
      // damaged) gives way to an empty one instead of breaking every drain.
      merge: (stored, current) => {
        const packets = (stored as { packets?: unknown } | undefined)?.packets;
        return { ...current, packets: Array.isArray(packets) ? packets.filter(isPacket) : current.packets };
      },
    },
  ),
);

// Asks whether the vector database answers and then drains. The Story Bible
// plays no part in extraction: any answer, true or false, lets the drain
// start; only a failed check holds it back until the next one.
export async function checkHealthAndDrain(): Promise<void> {
  try {
    await invoke('check_chroma_health');
  } catch {
    useExtractionQueue.getState().setChromaOnline(false);
    return;
  }
  useExtractionQueue.getState().setChromaOnline(true);
  void useExtractionQueue.getState().drain();
}
