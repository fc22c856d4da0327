import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fakeAiService, plainReply } from '../assistant/testSupport';
import { setTransport } from '../shell/bridge';
import { deferred, installRecordingBridge } from '../shell/testBridge';
import { continuityPrompt, runContinuityCheck } from './runContinuityCheck';
import { useContinuityStore, visibleFindings, type Contradiction } from './useContinuityStore';
import { useWorldStore } from './useWorldStore';

const mara = { id: 'e1', entity_type: 'character', name: 'Mara', description: 'Has green eyes.', x: 0, y: 0 };
const gate = { id: 'e2', entity_type: 'location', name: 'Saltgate', description: 'A port.', x: 0, y: 0 };
const chapter = (id: string, text = `Text of ${id}.`) => ({ id, title: `Title ${id}`, text });

let error: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  useContinuityStore.setState(useContinuityStore.getInitialState());
  useWorldStore.setState({ ...useWorldStore.getInitialState(), entities: [mara, gate] });
  error = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const finding = (severity: string, entityName = 'Mara') => ({ entityName, fact: 'f', contradiction: 'c', severity });

describe('runContinuityCheck', () => {
  it('checks each chapter with text against the world facts and keeps the findings in order', async () => {
    installRecordingBridge({ load_all_chapters: () => [chapter('c1'), chapter('empty', '  '), chapter('c2'), chapter('c3')] });
    const ai = fakeAiService();
    const first = deferred<Response>();
    ai.answer(
      () => first.promise,
      () => plainReply('```json\n{"contradictions":[]}\n```'),
      () => plainReply(JSON.stringify({ contradictions: [finding('low', 'Saltgate'), finding('high')] })),
    );
    vi.spyOn(Date.prototype, 'toLocaleTimeString').mockReturnValue('10:42:07 AM');

    const check = runContinuityCheck('p1');
    await vi.waitFor(() => expect(ai.requests).toHaveLength(1));
    expect(useContinuityStore.getState()).toMatchObject({ isChecking: true, progress: 'Checking "Title c1" (1 / 3)…' });
    first.resolve(plainReply(JSON.stringify({ contradictions: [finding('medium')], note: 'x' })));
    await check;

    expect(ai.requests[0]).toEqual({
      messages: [
        { role: 'system', content: continuityPrompt },
        {
          role: 'user',
          content: 'Established facts:\n[character] Mara: Has green eyes.\n[location] Saltgate: A port.\n\nChapter: "Title c1"\nText of c1.',
        },
      ],
      stream: false,
      task: 'chat',
      response_format: { type: 'json_object' },
    });
    expect(useContinuityStore.getState()).toEqual(
      expect.objectContaining({
        isChecking: false,
        progress: '1 of 3 chapters could not be checked — see console for details.',
        lastChecked: '10:42:07 AM',
        contradictions: [
          { ...finding('medium'), chapterId: 'c1', chapterTitle: 'Title c1' },
          { ...finding('low', 'Saltgate'), chapterId: 'c3', chapterTitle: 'Title c3' },
          { ...finding('high'), chapterId: 'c3', chapterTitle: 'Title c3' },
        ],
      }),
    );
    // The fenced answer does not parse: logged, and that chapter skipped.
    expect(error).toHaveBeenCalledWith('[Continuity] chapter c2:', expect.any(SyntaxError));
  });

  it.each<[string, Array<() => Response>, string, number]>([
    ['every chapter checked', [() => plainReply('{"contradictions":[]}'), () => plainReply('{"contradictions":[]}')], '', 0],
    ['one chapter failing', [() => new Response('busy', { status: 500 }), () => plainReply('{"contradictions":[]}')], '1 of 2 chapters could not be checked — see console for details.', 1],
    ['every chapter failing', [() => new Response('busy', { status: 500 }), () => new Response('busy', { status: 500 })], '2 of 2 chapters could not be checked — see console for details.', 2],
    ...[{ choices: [] }, {}, { choices: [{ message: { content: null } }] }, { choices: [{ message: { content: '' } }] }].map(
      (answer): [string, Array<() => Response>, string, number] => [
        `an answer of ${JSON.stringify(answer)}, which holds no text,`,
        [() => new Response(JSON.stringify(answer), { status: 200 }), () => plainReply('{"contradictions":[]}')],
        '1 of 2 chapters could not be checked — see console for details.',
        1,
      ],
    ),
  ])('ends with %s saying how many chapters could not be checked', async (_, answers, progress, logged) => {
    installRecordingBridge({ load_all_chapters: () => [chapter('c1'), chapter('c2')] });
    fakeAiService().answer(...answers);
    vi.spyOn(Date.prototype, 'toLocaleTimeString').mockReturnValue('10:42:07 AM');

    await runContinuityCheck('p1');

    expect(useContinuityStore.getState()).toMatchObject({ isChecking: false, progress, contradictions: [], lastChecked: '10:42:07 AM' });
    expect(error).toHaveBeenCalledTimes(logged);
  });

  it.each<[string, () => void, unknown, string]>([
    ['an empty world, before looking at the chapters', () => useWorldStore.setState({ entities: [] }), [chapter('c1', '')], 'No world entities yet — use World Board to index your manuscript first.'],
    ['chapters without text', () => {}, [chapter('c1', ''), chapter('c2', ' \n')], 'No chapter content found.'],
    [
      'chapters that cannot be loaded',
      () => {},
      () => {
        throw new Error('Project not found');
      },
      'Check failed — see console for details.',
    ],
  ])('ends early for %s, sending nothing and keeping the last check time', async (_, arrange, chapters, progress) => {
    arrange();
    useContinuityStore.setState({ lastChecked: '9:00:00 AM', contradictions: [{ ...finding('high'), chapterId: 'x', chapterTitle: 'X' }] });
    installRecordingBridge({ load_all_chapters: typeof chapters === 'function' ? (chapters as () => unknown) : () => chapters });
    const ai = fakeAiService();

    await runContinuityCheck('p1');

    expect(ai.requests).toEqual([]);
    expect(useContinuityStore.getState()).toMatchObject({ isChecking: false, progress, contradictions: [], lastChecked: '9:00:00 AM' });
  });

  it('takes an answer whose text has no contradictions list as no findings', async () => {
    installRecordingBridge({ load_all_chapters: () => [chapter('c1'), chapter('c2')] });
    fakeAiService().answer(
      () => plainReply('{"issues":[1]}'),
      () => plainReply('null'),
    );
    await runContinuityCheck('p1');
    expect(useContinuityStore.getState().contradictions).toEqual([]);
    expect(error).not.toHaveBeenCalled();
  });
});

describe('visibleFindings', () => {
  const found = (severity: unknown, n: number): Contradiction => ({ severity, entityName: `${n}`, chapterId: 'c', chapterTitle: 'C' });
  it.each<[string, Contradiction[], string[]]>([
    ['high, then medium, then low, each in found order', [found('low', 1), found('high', 2), found('medium', 3), found('high', 4), found('low', 5)], ['2', '4', '3', '1', '5']],
    ['other severities left out', [found('critical', 1), found('HIGH', 2), found(undefined, 3), found('medium', 4)], ['4']],
    ['nothing at all', [], []],
  ])('shows %s', (_, findings, shown) => {
    expect(visibleFindings(findings).map((finding) => finding.entityName)).toEqual(shown);
  });
});
