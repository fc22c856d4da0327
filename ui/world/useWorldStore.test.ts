import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge } from '../shell/testBridge';
import { useWorldStore } from './useWorldStore';
import type { WbEntity, WbRelationship, WorldbuildingData } from './worldTypes';

const entity = (id: string, x = 0, y = 0, description = ''): WbEntity => ({
  id,
  entity_type: 'character',
  name: id,
  description,
  x,
  y,
});
const rel = (id: string, source: string, target: string, label: string): WbRelationship => ({ id, source, target, label });

beforeEach(() => useWorldStore.setState(useWorldStore.getInitialState()));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('load', () => {
  it('takes the entities as stored and the relationships de-duplicated', async () => {
    installRecordingBridge({
      load_worldbuilding: () => ({
        entities: [entity('a'), entity('b')],
        relationships: [rel('1', 'a', 'b', 'rival of'), rel('2', 'b', 'a', 'sibling of')],
      }),
    });
    await useWorldStore.getState().load('p1');
    expect(useWorldStore.getState()).toMatchObject({
      entities: [entity('a'), entity('b')],
      relationships: [rel('2', 'b', 'a', 'sibling of')],
      projectId: 'p1',
    });
  });

  it.each<[string, () => unknown]>([
    [
      'a command error',
      () => {
        throw new Error('expected value at line 1 column 1');
      },
    ],
    ['an answer that is not a world', () => ({ entities: 'none' })],
  ])('shows an empty world for %s, without rejecting', async (_, answer) => {
    useWorldStore.setState({ entities: [entity('old')], projectId: 'p0' });
    installRecordingBridge({ load_worldbuilding: answer });
    await expect(useWorldStore.getState().load('p1')).resolves.toBeUndefined();
    expect(useWorldStore.getState()).toMatchObject({ entities: [], relationships: [], projectId: 'p1' });
  });

  it('shows the project loaded last when two loads overlap', async () => {
    const first = deferred<WorldbuildingData>();
    installRecordingBridge({
      load_worldbuilding: ({ projectId }) =>
        projectId === 'p1' ? first.promise : { entities: [entity('second')], relationships: [] },
    });
    const slow = useWorldStore.getState().load('p1');
    await useWorldStore.getState().load('p2');
    first.resolve({ entities: [entity('first')], relationships: [] });
    await slow;
    expect(useWorldStore.getState()).toMatchObject({ entities: [entity('second')], projectId: 'p2' });
  });
});

describe('save', () => {
  it('puts the moved cards onto the world as it is on disk now, keeping what was merged since', async () => {
    const onDisk: WorldbuildingData = {
      entities: [entity('a', 0, 0, 'merged description'), entity('new', 500, 500)],
      relationships: [rel('1', 'a', 'new', 'knows'), rel('2', 'new', 'a', 'knows well')],
    };
    const bridge = installRecordingBridge({ load_worldbuilding: () => onDisk, save_worldbuilding: () => null });
    useWorldStore.setState({ projectId: 'p1', entities: [entity('a', 10, 20), entity('removed', 1, 1)], relationships: [] });
    useWorldStore.getState().moveEntity('a', 300, 400);

    await useWorldStore.getState().save();

    expect(bridge.callsOf('save_worldbuilding')).toEqual([
      {
        projectId: 'p1',
        data: {
          entities: [entity('a', 300, 400, 'merged description'), entity('new', 500, 500)],
          relationships: [rel('2', 'new', 'a', 'knows well')],
        },
      },
    ]);
  });

  it.each<[string, Record<string, () => unknown>, string[]]>([
    [
      'a world file that cannot be read is left alone',
      {
        load_worldbuilding: () => {
          throw new Error('expected value at line 3 column 1');
        },
      },
      ['load_worldbuilding'],
    ],
    [
      'a failed write',
      {
        load_worldbuilding: () => ({ entities: [], relationships: [] }),
        save_worldbuilding: () => {
          throw new Error('No space left on device');
        },
      },
      ['load_worldbuilding', 'save_worldbuilding'],
    ],
  ])('logs and keeps its state when %s', async (_, handlers, commands) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const bridge = installRecordingBridge(handlers);
    useWorldStore.setState({ projectId: 'p1', entities: [entity('a', 5, 5)] });
    await expect(useWorldStore.getState().save()).resolves.toBeUndefined();
    expect(bridge.commands()).toEqual(commands);
    expect(error).toHaveBeenCalledWith('[WorldStore] save failed:', expect.anything());
    expect(useWorldStore.getState().entities).toEqual([entity('a', 5, 5)]);
  });

  it('does nothing before a world was loaded', async () => {
    const bridge = installRecordingBridge();
    await useWorldStore.getState().save();
    expect(bridge.calls).toEqual([]);
  });
});

describe('moveEntity and setData', () => {
  it('moves one card in memory and leaves the others', () => {
    const bridge = installRecordingBridge();
    useWorldStore.setState({ entities: [entity('a'), entity('b', 7, 8)] });
    useWorldStore.getState().moveEntity('a', 12.5, -3);
    expect(useWorldStore.getState().entities).toEqual([entity('a', 12.5, -3), entity('b', 7, 8)]);
    expect(bridge.calls).toEqual([]);
  });

  it('replaces both lists, de-duplicating the relationships', () => {
    useWorldStore.getState().setData([entity('a')], [rel('1', 'a', 'b', 'x'), rel('2', 'b', 'a', 'xy')]);
    expect(useWorldStore.getState()).toMatchObject({ entities: [entity('a')], relationships: [rel('2', 'b', 'a', 'xy')] });
  });
});
