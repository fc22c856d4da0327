import assert from 'node:assert/strict';
import { test } from 'node:test';

import { startHarness } from './harness.mjs';

test('on start the page asks the host for the projects and shows its answer', async (t) => {
  const harness = await startHarness();
  t.after(() => harness.close());
  const { page } = harness;

  await page.getByRole('heading', { name: 'Penmar Studio' }).waitFor();
  const shown = page.locator('[data-testid="no-projects"], [data-testid="startup-error"]');
  await shown.first().waitFor();

  // The page's call must have travelled through the relay to the host, and
  // what the page shows must be what the host answered.
  const calls = harness.relayed.filter((call) => call.cmd === 'list_projects');
  assert.equal(calls.length, 1, 'list_projects is called once on start');
  assert.deepEqual(calls[0].args, {});
  const { answer } = calls[0];

  if ('err' in answer) {
    assert.notEqual(answer.err, '', 'a host error carries text');
    assert.equal(await page.getByTestId('startup-error').textContent(), answer.err);
  } else {
    assert.deepEqual(answer.ok, [], 'an empty home has no projects');
    assert.equal(await page.getByTestId('no-projects').isVisible(), true);
  }

  assert.deepEqual(harness.pageErrors, []);
  assert.deepEqual(harness.blockedRequests, []);
});
