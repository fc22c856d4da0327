// Runs inside the benchmark's Chromium page: a headless editor holding a
// chapter document, rescanned for a list of names.

import { $getRoot, createEditor } from 'lexical';

import { $rescanBlockWhereChanged, NameMap } from '../ui/editor/entityScan';
import { EntityNode } from '../ui/editor/nodes/EntityNode';
import { GhostNode } from '../ui/editor/nodes/GhostNode';
import { ENTITY_SCAN_TAG } from '../ui/editor/updateTags';

export function timeRescans(documentText: string, names: string[], runs: number): number[] {
  const editor = createEditor({ nodes: [GhostNode, EntityNode], onError: (error) => { throw error; } });
  editor.setEditorState(editor.parseEditorState(documentText));
  const map = new NameMap();
  map.addExtracted(names.map((name) => ({ type: 'character', name, description: '' })));
  const times: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    const started = performance.now();
    const names = map.scanOrder();
    // The whole chapter in one update: the work of all the slices the program spreads it over.
    editor.update(
      () => {
        for (const block of $getRoot().getChildren()) $rescanBlockWhereChanged(block, names);
      },
      { tag: ENTITY_SCAN_TAG, discrete: true },
    );
    times.push(performance.now() - started);
  }
  return times;
}
