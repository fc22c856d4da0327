import { useEffect, useRef } from 'react';

import { useExtractionQueue } from './useExtractionQueue';
import { useWorldStore } from './useWorldStore';

// Loads the open project's world when the project changes, and again each
// time a drain of the extraction queue ends, since the drain may have merged
// new entities into it.
export function useWorldReload(projectId: string | null): void {
  const isDraining = useExtractionQueue((state) => state.isDraining);
  const load = useWorldStore((state) => state.load);
  const wasDraining = useRef(false);

  useEffect(() => {
    if (projectId !== null) void load(projectId);
  }, [projectId, load]);

  useEffect(() => {
    if (wasDraining.current && !isDraining && projectId !== null) void load(projectId);
    wasDraining.current = isDraining;
  }, [isDraining, projectId, load]);
}
