import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

import {
  plainAnswer,
  rawAnswer,
  sseDone,
  sseLine,
  startAiProxyDouble,
  statusAnswer,
  streamAnswer,
  type AiProxyDouble,
} from '../../tests/doubles/ai-proxy.mjs';
import {
  brokenAnswerMessage,
  callAiProxy,
  RateLimitError,
  readAiReply,
  readAiStream,
  serializeAiRequest,
  signAiRequest,
  type AiRequest,
} from './aiClient';

const vectorKey = '0123456789abcdef0123456789abcdef';
const proxyUrl = 'https://ai-proxy.test/';

vi.mock('../shell/config', () => ({
  pageSettings: { aiProxyUrl: 'https://ai-proxy.test/', aiSigningKey: '0123456789abcdef0123456789abcdef' },
}));

const chatRequest: AiRequest = {
  messages: [
    { role: 'system', content: 'é ✦' },
    { role: 'user', content: 'hi' },
  ],
  stream: false,
  task: 'chat',
};

describe('signing', () => {
  it('signs "<ts>:<body>" with the key taken as text bytes', async () => {
    const body = serializeAiRequest(chatRequest);
    expect(body).toBe('{"messages":[{"role":"system","content":"é ✦"},{"role":"user","content":"hi"}],"stream":false,"task":"chat"}');
    expect(await signAiRequest(body, 1700000000000)).toEqual({
      'X-App-Ts': '1700000000000',
      'X-App-Sig': '543f74f57b9506c68a47982d4d3b5ad2795fb2e89ca4a4866ee84430010e2ba1',
    });
  });

  it('stamps the current time in whole milliseconds', async () => {
    const before = Date.now();
    const { 'X-App-Ts': ts } = await signAiRequest('{}');
    expect(ts).toMatch(/^[1-9]\d*$/);
    expect(Number(ts)).toBeGreaterThanOrEqual(before);
    expect(Number(ts)).toBeLessThanOrEqual(Date.now());
  });
});

describe('serializeAiRequest', () => {
  it.each<[string, AiRequest, string]>([
    [
      'without response_format only messages, stream and task',
      { messages: [{ role: 'system', content: 's' }, { role: 'user', content: 'u' }], stream: true, task: 'chat' },
      '{"messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"stream":true,"task":"chat"}',
    ],
    [
      'response_format last when present',
      {
        task: 'chat',
        response_format: { type: 'json_object' },
        stream: false,
        messages: [{ content: 's', role: 'system' }, { content: 'u', role: 'user' }],
      },
      '{"messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"stream":false,"task":"chat","response_format":{"type":"json_object"}}',
    ],
    [
      'an absent response_format never as null, stray fields dropped',
      {
        messages: [{ role: 'system', content: 'a\nb "q"' }, { role: 'user', content: '—' }],
        stream: false,
        task: 'extract',
        response_format: undefined,
        extra: 1,
      } as AiRequest,
      '{"messages":[{"role":"system","content":"a\\nb \\"q\\""},{"role":"user","content":"—"}],"stream":false,"task":"extract"}',
    ],
  ])('%s', (_, request, expected) => {
    expect(serializeAiRequest(request)).toBe(expected);
  });
});

describe('readAiReply', () => {
  const reply = (body: string) => new Response(body);
  it.each<[string, string, string]>([
    ['the content of the first choice', '{"choices":[{"message":{"content":"Hello"}},{"message":{"content":"x"}}]}', 'Hello'],
    ['an empty content as it is', '{"choices":[{"message":{"content":""}}]}', ''],
    ['the default without choices', '{"id":"x"}', 'DEFAULT'],
    ['the default for an empty choices list', '{"choices":[]}', 'DEFAULT'],
    ['the default for a null message', '{"choices":[{"message":null}]}', 'DEFAULT'],
    ['the default for a null content', '{"choices":[{"message":{"content":null}}]}', 'DEFAULT'],
    ['the default for a JSON null body', 'null', 'DEFAULT'],
  ])('gives %s', async (_, body, expected) => {
    await expect(readAiReply(reply(body), 'DEFAULT')).resolves.toBe(expected);
  });

  it('raises the parse error of a body that is not JSON', async () => {
    await expect(readAiReply(reply('<html>oops</html>'), '')).rejects.toThrow(SyntaxError);
  });
});

// Hands out one chunk per read, then closes, fails or never ends.
function streamFrom(chunks: Array<string | number[]>, { close = true, failWith }: { close?: boolean; failWith?: Error } = {}) {
  const encoder = new TextEncoder();
  let next = 0;
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      if (next < chunks.length) {
        const chunk = chunks[next++];
        controller.enqueue(typeof chunk === 'string' ? encoder.encode(chunk) : new Uint8Array(chunk));
      } else if (failWith) controller.error(failWith);
      else if (close) controller.close();
      else return new Promise<void>(() => {});
    },
  });
}

async function deltasOf(stream: ReadableStream<Uint8Array>) {
  const deltas: string[] = [];
  await readAiStream(stream, (text) => deltas.push(text));
  return deltas;
}

const d = (content: string) => sseLine(content);
const bytes = (text: string) => Array.from(new TextEncoder().encode(text));

describe('readAiStream', () => {
  const star = bytes('✦'); // three bytes

  // Each answer ends with its [DONE] line, as the service ends every one.
  it.each<[string, Array<string | number[]>, string[]]>([
    ['one delta per data line', [d('Hel') + d('lo')], ['Hel', 'lo']],
    ['a data line split across two chunks as one delta', [d('Hello').slice(0, 12), d('Hello').slice(12)], ['Hello']],
    [
      'a three-byte character split across two chunks whole',
      [[...bytes(sseLine('a✦b').split('✦')[0]), star[0]], [...star.slice(1), ...bytes(sseLine('a✦b').split('✦')[1])]],
      ['a✦b'],
    ],
    ['lines ending in CRLF, [DONE] included', [d('one').replace('\n', '\r\n') + 'data: [DONE]\r\n' + d('late')], ['one']],
    ['nothing after [DONE], even in the same chunk', [d('a') + sseDone + d('b'), d('c')], ['a']],
    ['a data line that is not JSON skipped', ['data: {oops\n' + d('after')], ['after']],
    [
      'empty or missing delta content calling nothing',
      ['data: {"choices":[{"delta":{"content":""}}]}\ndata: {"choices":[{"delta":{}}]}\ndata: {"choices":[]}\n' + d('x')],
      ['x'],
    ],
    [
      'event, comment, empty and "data:" lines without the blank skipped',
      ['event: message\n: keep-alive\n\ndata:{"choices":[{"delta":{"content":"no"}}]}\nDATA: x\n' + d('yes')],
      ['yes'],
    ],
    ['white space around the data trimmed', ['data:   {"choices":[{"delta":{"content":" a "}}]}   \n'], [' a ']],
  ])('hands on %s', async (_, chunks, expected) => {
    expect(await deltasOf(streamFrom([...chunks, sseDone]))).toEqual(expected);
  });

  it.each<[string, string[], string[]]>([
    ['after whole lines', [d('kept')], ['kept']],
    ['in the middle of a line, which is dropped', [d('a') + d('b').trimEnd()], ['a']],
    ['with a [DONE] line that no line feed closes', [d('a') + 'data: [DONE]'], ['a']],
    ['before anything arrived', [], []],
  ])('fails an answer whose body ends before its [DONE] line: %s', async (_, chunks, expected) => {
    const deltas: string[] = [];
    await expect(readAiStream(streamFrom(chunks), (text) => deltas.push(text))).rejects.toThrow(brokenAnswerMessage);
    expect(deltas).toEqual(expected);
  });

  it('completes at [DONE] although the body never ends', async () => {
    expect(await deltasOf(streamFrom([d('a') + sseDone], { close: false }))).toEqual(['a']);
  });

  it('fails with the read error of a broken stream, keeping what was handed on', async () => {
    const deltas: string[] = [];
    const broken = streamFrom([d('kept') + 'data: {"cho'], { failWith: new TypeError('network error') });
    await expect(readAiStream(broken, (text) => deltas.push(text))).rejects.toThrow('network error');
    expect(deltas).toEqual(['kept']);
  });
});

describe('callAiProxy against the proxy double', () => {
  let double: AiProxyDouble;
  const realFetch = globalThis.fetch;
  const fetchedUrls: string[] = [];

  beforeAll(async () => {
    double = await startAiProxyDouble({ key: vectorKey });
    // The page's build points at the service's address; here the same
    // request goes to the double instead.
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
      fetchedUrls.push(url);
      return realFetch(double.url, init);
    });
  });
  afterAll(async () => {
    vi.unstubAllGlobals();
    await double.close();
  });
  afterEach(() => {
    expect(double.problems).toEqual([]);
    expect(double.rejections).toEqual([]);
    double.requests.length = 0;
    fetchedUrls.length = 0;
  });

  it('posts the signed compact body that the service accepts', async () => {
    double.enqueue('chat', plainAnswer('Bonjour ✦ é'));
    const request: AiRequest = { ...chatRequest, response_format: { type: 'json_object' } };

    const response = await callAiProxy(request);

    await expect(readAiReply(response, '')).resolves.toBe('Bonjour ✦ é');
    expect(fetchedUrls).toEqual([proxyUrl]);
    expect(double.requests).toHaveLength(1);
    expect(double.requests[0].raw).toBe(serializeAiRequest(request));
    expect(double.requests[0].headers['content-type']).toBe('application/json');
  });

  it('streams an answer whose chunks split lines and characters', async () => {
    const line = sseLine('Once upon ✦ time');
    const encoded = new TextEncoder().encode(line);
    const [head, tail] = [encoded.subarray(0, 50), encoded.subarray(50)];
    double.enqueue('chat', streamAnswer([head, tail, '\n', sseLine(' — the end'), sseDone, sseLine('never')]));

    const response = await callAiProxy({ ...chatRequest, stream: true });
    const deltas: string[] = [];
    await readAiStream(response.body!, (text) => deltas.push(text));

    expect(deltas).toEqual(['Once upon ✦ time', ' — the end']);
  });

  it('completes at [DONE] of a stream the service never ends', async () => {
    double.enqueue('chat', streamAnswer([sseLine('only'), sseDone], { end: 'hang' }));
    const response = await callAiProxy({ ...chatRequest, stream: true });
    const deltas: string[] = [];
    await readAiStream(response.body!, (text) => deltas.push(text));
    expect(deltas).toEqual(['only']);
  });

  it('fails a stream the service breaks off with the read error, after the deltas that arrived', async () => {
    double.enqueue('chat', streamAnswer([sseLine('part'), 'data: {"choi'], { end: 'cut' }));
    const response = await callAiProxy({ ...chatRequest, stream: true });
    const deltas: string[] = [];
    // Node's fetch sees the body without its last chunk, as the service's broken stream would be.
    await expect(readAiStream(response.body!, (text) => deltas.push(text))).rejects.toThrow('terminated');
    expect(deltas).toEqual(['part']);
  });

  it.each<[string, ReturnType<typeof statusAnswer>, (error: unknown) => void]>([
    ['429 with a body as RateLimitError', statusAnswer(429, '{"error":"slow down"}'), (error) => {
      expect(error).toBeInstanceOf(RateLimitError);
      expect(error).toMatchObject({ name: 'RateLimitError', message: 'rate_limited' });
    }],
    ['503 with an empty body with nothing after the colon', statusAnswer(503), (error) => {
      expect(error).not.toBeInstanceOf(RateLimitError);
      expect((error as Error).message).toBe('AI Worker error 503: ');
    }],
    ['500 with the body text', rawAnswer('upstream exploded', 500), (error) => {
      expect((error as Error).message).toBe('AI Worker error 500: upstream exploded');
    }],
  ])('rejects %s', async (_, answer, check) => {
    double.enqueue('chat', answer);
    const error = await callAiProxy(chatRequest).catch((reason: unknown) => reason);
    check(error);
  });

  it('passes on the network error when the service cannot be reached', async () => {
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => realFetch('http://127.0.0.1:1/', init));
    try {
      await expect(callAiProxy(chatRequest)).rejects.toThrow(TypeError);
    } finally {
      vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
        fetchedUrls.push(url);
        return realFetch(double.url, init);
      });
    }
  });
});

describe('the proxy double refuses what the service would refuse', () => {
  let double: AiProxyDouble;
  beforeAll(async () => {
    double = await startAiProxyDouble({ key: vectorKey });
  });
  afterAll(() => double.close());

  const body = serializeAiRequest(chatRequest);

  async function post(change: { body?: string; headers?: Record<string, string>; sign?: string }) {
    const sent = change.body ?? body;
    const signed = await signAiRequest(change.sign ?? sent);
    const response = await fetch(double.url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...signed, ...change.headers },
      body: sent,
    });
    return response.status;
  }

  it.each<[string, Parameters<typeof post>[0], number]>([
    ['a body other than the signed one', { sign: body.replace('hi', 'ho') }, 401],
    ['a stale time stamp', { headers: { 'X-App-Ts': String(Date.now() - 3_600_000) } }, 401],
    ['an upper-case signature', { headers: { 'X-App-Sig': 'A'.repeat(64) } }, 401],
    ['another content type', { headers: { 'Content-Type': 'text/plain' } }, 400],
    ['a body with white space', { body: JSON.stringify(JSON.parse(body), null, 1) }, 400],
    ['keys in another order', { body: '{"stream":false,"messages":[{"role":"system","content":"s"},{"role":"user","content":"u"}],"task":"chat"}' }, 400],
    ['an escaped character outside ASCII', { body: body.replace('é', '\\u00e9') }, 400],
    ['a null response_format', { body: body.replace('"task":"chat"}', '"task":"chat","response_format":null}') }, 400],
  ])('refuses %s', async (_, change, status) => {
    const before = double.rejections.length;
    expect(await post(change)).toBe(status);
    expect(double.rejections).toHaveLength(before + 1);
    expect(double.requests).toHaveLength(0);
  });
});
