import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../shell/bridge';
import { brainstormPathsPrompt, pathExpansionPrompt } from './brainstorm';
import { BrainstormPanel } from './BrainstormPanel';
import { fakeAiService, fakeCommands, plainReply, streamReply } from './testSupport';

const emptyState =
  'Describe a story situation and get 3 diverging "what if" paths — each with a full scene outline on click.';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setTransport(null);
});

const situationBox = () => screen.getByRole('textbox');
const generateButton = () => screen.getByRole('button', { name: /Generate 3 Paths|Thinking…/ });
const paths = (count: number) =>
  JSON.stringify({ paths: Array.from({ length: count }, (_, n) => ({ title: `Path ${n}`, preview: `Preview ${n}.` })) });

async function generate(situation: string, answer: () => Response, passages: string[] = []) {
  const ai = fakeAiService();
  ai.answer(answer);
  const calls = fakeCommands({ query_bible: () => ({ passages, distances: passages.map(() => 0.1) }) });
  render(<BrainstormPanel />);
  fireEvent.change(situationBox(), { target: { value: situation } });
  fireEvent.click(generateButton());
  await screen.findByText('Generate 3 Paths');
  return { ai, calls };
}

const cardLetters = () => screen.queryAllByTestId('brainstorm-path').map((card) => card.textContent?.slice(0, 1));

describe('BrainstormPanel paths', () => {
  it('asks with the Story Bible passages as context and shows the first three paths', async () => {
    const { ai, calls } = await generate(' She found the letter. ', () => plainReply(paths(5)), ['Mara kept letters.', 'The attic.']);

    expect(calls).toEqual([
      { cmd: 'query_bible', args: { payload: { cursor_context: ' She found the letter. ', n_results: 3 } } },
    ]);
    expect(ai.requests).toEqual([
      {
        messages: [
          { role: 'system', content: brainstormPathsPrompt },
          {
            role: 'user',
            content: 'Story situation:\n She found the letter. \n\nStory Bible context:\nMara kept letters.\n---\nThe attic.',
          },
        ],
        stream: false,
        task: 'chat',
        response_format: { type: 'json_object' },
      },
    ]);
    expect(cardLetters()).toEqual(['A', 'B', 'C']);
    expect(screen.queryByText(emptyState)).toBeNull();
  });

  it('asks without context when the Story Bible has nothing or fails', async () => {
    const ai = fakeAiService();
    ai.answer(() => plainReply(paths(1)));
    fakeCommands({ query_bible: () => { throw 'Chroma is not running'; } });
    render(<BrainstormPanel />);
    fireEvent.change(situationBox(), { target: { value: 'A storm.' } });
    fireEvent.keyDown(situationBox(), { key: 'Enter', ctrlKey: true });
    await screen.findByText('Path 0');

    expect(ai.requests[0].messages[1].content).toBe('Story situation:\nA storm.');
    expect(cardLetters()).toEqual(['A']);
  });

  it.each<[string, () => Response]>([
    ['paths that are not a list', () => plainReply('{"paths":{"title":"x"}}')],
    ['an answer in a code fence', () => plainReply(`\`\`\`json\n${paths(3)}\n\`\`\``)],
    ['a failure status', () => new Response('', { status: 500 })],
  ])('shows no cards and the empty-state text for %s', async (_, answer) => {
    await generate('A storm.', answer);
    expect(cardLetters()).toEqual([]);
    expect(screen.getByText(emptyState)).toBeTruthy();
  });

  it('neither queries nor asks for a situation of white space', () => {
    const ai = fakeAiService();
    const calls = fakeCommands({});
    render(<BrainstormPanel />);
    fireEvent.change(situationBox(), { target: { value: '  \n ' } });
    fireEvent.keyDown(situationBox(), { key: 'Enter', metaKey: true });
    expect(generateButton()).toHaveProperty('disabled', true);
    expect(calls).toEqual([]);
    expect(ai.requests).toEqual([]);
  });
});

describe('BrainstormPanel expansion', () => {
  it('streams one path at a time into the outline', async () => {
    let finishFirst!: () => void;
    const ai = fakeAiService();
    ai.answer(
      () => plainReply(paths(2)),
      () =>
        new Promise<Response>((resolve) => {
          finishFirst = () => resolve(streamReply(['First ', 'outline.']));
        }),
      () => streamReply(['Second outline.']),
    );
    fakeCommands({ query_bible: () => ({ passages: [], distances: [] }) });
    render(<BrainstormPanel />);
    fireEvent.change(situationBox(), { target: { value: 'A storm.' } });
    fireEvent.click(generateButton());
    const [first, second] = await screen.findAllByTestId('brainstorm-path');

    fireEvent.click(first);
    expect(first.textContent).toContain('Expanding…');
    await vi.waitFor(() => expect(ai.requests).toHaveLength(2));
    await act(async () => fireEvent.click(second)); // ignored while the first runs
    await act(async () => finishFirst());
    await screen.findByText('First outline.');

    expect(ai.requests.map((request) => request.stream)).toEqual([false, true]);
    expect(ai.requests[1]).toEqual({
      messages: [
        { role: 'system', content: pathExpansionPrompt },
        {
          role: 'user',
          content:
            'Story situation: A storm.\n\nChosen path: "Path 0" — Preview 0.\n\nExpand this into a full scene outline.',
        },
      ],
      stream: true,
      task: 'chat',
    });

    fireEvent.click(second);
    await screen.findByText('Second outline.');
    expect(screen.queryByText('First outline.')).toBeNull();
    expect(screen.getByTestId('brainstorm-outline').textContent).toContain('Path 1');
  });
});
