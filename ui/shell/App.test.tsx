import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import App from './App';
import { setTransport, type BridgeAnswer } from './bridge';

afterEach(() => {
  cleanup();
  setTransport(null);
});

function answerListProjects(answer: BridgeAnswer) {
  const calls: string[] = [];
  setTransport(async (cmd) => {
    calls.push(cmd);
    return answer;
  });
  return calls;
}

describe('App on start', () => {
  it('lists the titles of the projects', async () => {
    const calls = answerListProjects({
      ok: [
        { id: 'p1', title: 'Night Train' },
        { id: 'p2', title: 'The Salt Road' },
      ],
    });
    render(<App />);

    const items = await screen.findAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual(['Night Train', 'The Salt Road']);
    expect(screen.getByRole('heading', { name: 'Penmar Studio' })).toBeTruthy();
    expect(calls).toEqual(['list_projects']);
  });

  it('says so when there are no projects', async () => {
    answerListProjects({ ok: [] });
    render(<App />);
    expect((await screen.findByTestId('no-projects')).textContent).toBe('No projects yet');
  });

  it('shows the error text from the native side as it came', async () => {
    answerListProjects({ err: 'Could not read the projects folder: Permission denied' });
    render(<App />);
    expect((await screen.findByTestId('startup-error')).textContent).toBe(
      'Could not read the projects folder: Permission denied',
    );
  });
});
