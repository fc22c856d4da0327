// Brainstorming: three diverging "what if" paths for a story situation, and
// a streamed scene outline for the path the author picks.

import { invoke } from '../shell/bridge';
import { callAiProxy, readAiReply, readAiStream } from './aiClient';
import { isObject } from './records';

export interface BrainstormPath {
  title: string;
  preview: string;
}

export const brainstormPathsPrompt = [
  'You are a creative plot consultant for fiction writers.',
  'Generate exactly 3 diverging "what if" story paths based on the writer\'s situation.',
  'Each path must be genuinely distinct — vary the tone, conflict, and consequence.',
  'Aim for: one darker or more tragic path, one unexpected or subversive path, one hopeful or redemptive path.',
  'Return ONLY valid JSON with no markdown fences or explanation:',
  '{',
  '  "paths": [',
  '    { "title": "Short evocative title", "preview": "Two vivid sentences that hook the reader into this path." },',
  '    { "title": "Short evocative title", "preview": "Two vivid sentences that hook the reader into this path." },',
  '    { "title": "Short evocative title", "preview": "Two vivid sentences that hook the reader into this path." }',
  '  ]',
  '}',
].join('\n');

export const pathExpansionPrompt = [
  'You are a master story consultant helping a novelist develop a scene.',
  'Expand the chosen story path into a detailed scene outline of 5–8 rich paragraphs.',
  'Cover: opening image + immediate action, rising complication, a key character decision or revelation, the turning point, and a closing image that propels the story forward.',
  "Write in vivid active prose — not bullet points. Write as if you are the author's most trusted creative partner.",
].join('\n');

export const pathCount = 3;

// Related passages from the Story Bible, or nothing: the paths can be made
// without them.
async function storyBibleContext(situation: string): Promise<string> {
  try {
    const answer = await invoke('query_bible', { payload: { cursor_context: situation, n_results: pathCount } });
    const passages = isObject(answer) && Array.isArray(answer.passages) ? answer.passages : [];
    if (passages.length === 0) return '';
    return `\n\nStory Bible context:\n${passages.join('\n---\n')}`;
  } catch {
    return '';
  }
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// Never fails: a failed request or an answer without a list of paths gives
// no paths, and the reason goes to the console.
export async function generatePaths(situation: string): Promise<BrainstormPath[]> {
  const context = await storyBibleContext(situation);
  try {
    const response = await callAiProxy({
      messages: [
        { role: 'system', content: brainstormPathsPrompt },
        { role: 'user', content: `Story situation:\n${situation}${context}` },
      ],
      stream: false,
      task: 'chat',
      response_format: { type: 'json_object' },
    });
    const parsed: unknown = JSON.parse(await readAiReply(response, '{}'));
    const paths = isObject(parsed) && Array.isArray(parsed.paths) ? parsed.paths : [];
    return paths.slice(0, pathCount).map((path: unknown) => ({
      title: isObject(path) ? text(path.title) : '',
      preview: isObject(path) ? text(path.preview) : '',
    }));
  } catch (error) {
    console.error('[Brainstorm]', error);
    return [];
  }
}

// Streams the outline of one path to onDelta. A failure is logged; what
// arrived before it stays with the caller.
export async function expandPath(
  situation: string,
  path: BrainstormPath,
  onDelta: (text: string) => void,
): Promise<void> {
  try {
    const response = await callAiProxy({
      messages: [
        { role: 'system', content: pathExpansionPrompt },
        {
          role: 'user',
          content: `Story situation: ${situation}\n\nChosen path: "${path.title}" — ${path.preview}\n\nExpand this into a full scene outline.`,
        },
      ],
      stream: true,
      task: 'chat',
    });
    if (response.body) await readAiStream(response.body, onDelta);
  } catch (error) {
    console.error('[Brainstorm expand]', error);
  }
}
