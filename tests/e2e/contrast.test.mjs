// Text on every screen of the page can be read in both themes: the main screen, each panel and each
// dialog, measured by axe-core's colour-contrast rule (4.5:1, 3:1 for large text) rather than by
// arithmetic of our own. Where the design fixes a colour, the finding is the design's and is listed
// below with its reason; everything else must reach the rule's ratio.

import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';

import { plainAnswer, startDoubleForPage, statusAnswer, streamOf } from '../doubles/ai-proxy.mjs';
import { startHarness } from './harness.mjs';
import { chapterDocument } from './projectFiles.mjs';

const axeScript = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// Colours the design gives exactly, which this page keeps even where they fall short of the rule.
// Each entry names the element (a selector and, where the selector is not enough, its text), the
// themes in which the design fixes it, and why.
const fixedByDesign = [
  {
    selector: 'header span',
    text: /^[\d,]+ words$/,
    themes: ['dark', 'light'],
    why: "the header's chapter count is drawn in step 600 of the neutral scale",
  },
  {
    selector: 'header span',
    text: /^[\d,]+ total$/,
    themes: ['dark', 'light'],
    why: "the header's project total is drawn in step 700",
  },
  {
    selector: '#tut-account button',
    text: /^Sign in$/,
    themes: ['dark', 'light'],
    why: 'the account widget\'s "Sign in" is step 500',
  },
  {
    selector: '[aria-label="Sign in to Penmar"] p',
    text: /^Your account lives at /,
    themes: ['dark', 'light'],
    why: "the sign-in dialog's text is step 500",
  },
  {
    selector: '[aria-label="Sign in to Penmar"] button',
    text: /^Continue at .* →$/,
    themes: ['dark', 'light'],
    why: 'the sign-in button is white on amber-600, a colour of the palette that no theme changes',
  },
  {
    selector: '#tut-sidebar + div *',
    text: /^(Cork Board|Ch\. \d+|×|[\d,]+ words?|No summary yet|(Generate|Regenerate) summary)$/,
    themes: ['dark', 'light'],
    why: "the cork board's title, chapter labels, counts, summary button and close button are steps 500 and 600",
  },
  {
    selector: '[role="dialog"] span',
    text: /^\d+\/\d+$/,
    themes: ['dark'],
    why: "the tour card's step counter is stone-600 on the card's fixed #292524 (the light theme's card is ours)",
  },
  {
    selector: '[role="dialog"] button',
    text: /^Skip$/,
    themes: ['dark'],
    why: 'the tour\'s "Skip" is stone-600 on the card\'s fixed #292524 (the light theme\'s card is ours)',
  },
];

// Waits until no colour is fading, so what is measured is the final look.
async function settled(page) {
  await page.waitForFunction(() => document.getAnimations().every((animation) => !(animation instanceof CSSTransition)));
}

// Runs axe's colour-contrast rule over the elements `scope` selects (the whole page when it is
// null) and returns each finding that is not the design's, as one readable line.
async function contrastFindings(page, theme, scope) {
  await settled(page);
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeScript });
  return page.evaluate(
    async ({ theme, scope, fixed }) => {
      const { violations, incomplete } = await window.axe.run(scope === null ? document : { include: [[scope]] }, {
        runOnly: { type: 'rule', values: ['color-contrast'] },
        resultTypes: ['violations', 'incomplete'],
      });
      const isTheDesigns = (element) =>
        fixed.some(
          (entry) =>
            entry.themes.includes(theme) &&
            element.matches(entry.selector) &&
            (entry.text === null || new RegExp(entry.text).test(element.textContent.trim())),
        );
      const findings = [];
      for (const [kind, results] of [
        ['fails', violations],
        ['cannot be measured', incomplete],
      ]) {
        for (const node of results.flatMap((result) => result.nodes)) {
          const element = document.querySelector(node.target[0]);
          if (element && isTheDesigns(element)) continue;
          const data = node.any[0]?.data ?? {};
          // A lone symbol (✓, →, ✦) is outside what the rule measures; the colours it is drawn in
          // are those measured on the words around it.
          if (data.messageKey === 'nonBmp') continue;
          const text = (element?.textContent ?? node.html).trim().replace(/\s+/g, ' ').slice(0, 60);
          const measured = data.contrastRatio ? ` ${data.contrastRatio}:1 (needs ${data.expectedContrastRatio})` : '';
          const related = node.any[0]?.relatedNodes?.[0]?.target?.[0];
          const reason = data.messageKey ? ` (${data.messageKey}${related ? ` by ${related}` : ''})` : '';
          findings.push(`"${text}" ${kind}${reason}${measured}, ${data.fgColor ?? '?'} on ${data.bgColor ?? '?'} [${node.target[0]}]`);
        }
      }
      return findings;
    },
    { theme, scope, fixed: fixedByDesign.map((entry) => ({ ...entry, text: entry.text?.source ?? null })) },
  );
}

// Runs in the page: the elements of `scope` (the whole page when it is null) drawn in one of the
// light theme's tones where the dark theme's colours are in force: anywhere in the dark theme, and
// on a dark surface in the light one. The tones are read from the page's own style sheet (the
// colours of its rules named after a tone) and resolved where each element stands; the dark theme
// draws the palette steps the design names instead.
function toneFindings({ scope, theme }) {
  const toneValues = [];
  const collect = (rules, inToneRule) => {
    for (const rule of rules) {
      const isTone = inToneRule || /-tone\b/.test(rule.selectorText ?? '');
      if (isTone && rule.style) {
        for (const property of ['color', 'background-color', 'border-color']) {
          const value = rule.style.getPropertyValue(property);
          if (value !== '' && !toneValues.includes(value)) toneValues.push(value);
        }
      }
      if (rule.cssRules) collect(rule.cssRules, isTone);
    }
  };
  for (const sheet of document.styleSheets) collect(sheet.cssRules, false);

  const context = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  const bytes = (colour) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = colour;
    context.fillRect(0, 0, 1, 1);
    return Array.from(context.getImageData(0, 0, 1, 1).data);
  };
  const resolvedIn = new Map();
  const tonesIn = (container) => {
    if (!resolvedIn.has(container)) {
      resolvedIn.set(
        container,
        toneValues.map((value) => {
          const probe = document.createElement('span');
          probe.style.color = value;
          container.append(probe);
          const colour = getComputedStyle(probe).color;
          probe.remove();
          return { value, bytes: bytes(colour) };
        }),
      );
    }
    return resolvedIn.get(container);
  };
  const same = (first, second) => first.slice(0, 3).every((channel, index) => Math.abs(channel - second[index]) <= 2);

  const root = scope === null ? document.body : document.querySelector(scope);
  const candidates = [root, ...root.querySelectorAll('*')].filter(
    (element) => theme === 'dark' || element.closest('[data-surface=dark]') !== null,
  );
  const findings = [];
  for (const element of candidates) {
    const tones = tonesIn(element.closest('[data-surface=dark]') ?? document.body);
    const style = getComputedStyle(element);
    for (const property of ['color', 'background-color', 'border-top-color', 'fill', 'stroke']) {
      const drawn = bytes(style.getPropertyValue(property));
      if (drawn[3] < 128) continue;
      const tone = tones.find((candidate) => same(candidate.bytes, drawn));
      if (!tone) continue;
      const text = element.textContent.trim().replace(/\s+/g, ' ').slice(0, 40);
      findings.push(`"${text}" <${element.tagName.toLowerCase()} class="${element.getAttribute('class')}"> has the ${property} of ${tone.value}`);
      break;
    }
  }
  return findings;
}

// Runs in the page: each colour variable the light theme's rule redefines, as the theme in force
// resolves it on the page's background.
function themedColours() {
  const names = [];
  const collect = (rules) => {
    for (const rule of rules) {
      if (/^\[data-theme="?light"?\]$/.test(rule.selectorText ?? '')) {
        for (const name of rule.style) if (name.startsWith('--color-')) names.push(name);
      }
      if (rule.cssRules) collect(rule.cssRules);
    }
  };
  for (const sheet of document.styleSheets) collect(sheet.cssRules);
  return Object.fromEntries(
    names.map((name) => {
      const probe = document.createElement('span');
      probe.style.color = `var(${name})`;
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return [name, colour];
    }),
  );
}

// Every type the page colours by, and one it does not know, with an entity of each.
const entityTypes = ['character', 'location', 'organization', 'lore', 'event', 'artifact'];
const entityNames = ['Mara', 'Saltgate', 'Guild', 'Bell', 'Flood', 'Key'];
const entities = entityTypes.map((type, index) => ({
  entity_type: type,
  name: entityNames[index],
  description: `What the story says of ${entityNames[index]}.`,
}));

const finding = (entityName, severity) => ({ entityName, fact: 'Has green eyes.', contradiction: 'Her brown eyes.', severity });

// One project as a writer has it after a day's work: the open chapter names every entity, in
// too few words for a suggestion or an extraction to start by themselves; a second chapter has
// more text; the world holds an entity of every type, all connected to one.
async function startWithWorld(t) {
  const ai = await startDoubleForPage(t);
  const harness = await startHarness({ open: false });
  t.after(() => harness.close());
  // Wide enough for the board to show a card of every type side by side.
  await harness.page.setViewportSize({ width: 1920, height: 1080 });
  const project = await harness.call('create_project', { title: 'The Salt Road', genre: 'Fantasy' });
  const opened = { projectId: project.id, chapterId: project.chapters[0].id };
  // One name a paragraph: the editor marks at most one name in a run of text.
  await harness.call('save_chapter', { ...opened, content: chapterDocument(...entityNames), wordCount: 6 });
  const second = await harness.call('create_chapter', { projectId: project.id, title: 'Landfall' });
  await harness.call('save_chapter', {
    projectId: project.id,
    chapterId: second.id,
    content: chapterDocument('Mara came home to Saltgate as the tide turned grey, her brown eyes on the bell tower.'),
    wordCount: 16,
  });
  await harness.call('merge_worldbuilding', {
    projectId: project.id,
    newEntities: entities,
    newRelationships: entityNames.slice(1).map((name) => ({ source: 'Mara', target: name, label: 'knows' })),
  });
  // The Story Bible's passages and the names the editor marks are given here, so they do not
  // depend on what Chroma holds.
  await harness.page.route('**/__penmar/call', async (route) => {
    const { cmd } = route.request().postDataJSON();
    if (cmd === 'query_bible') return route.fulfill({ json: { ok: { passages: ['The bell of Saltgate rang for the drowned.'], distances: [0] } } });
    if (cmd === 'list_world_entities') return route.fulfill({ json: { ok: entities } });
    return route.fallback();
  });
  await harness.page.goto(harness.url);
  await harness.page.getByTestId('entity-mark').nth(entityNames.length - 1).waitFor();
  return { ai, harness, page: harness.page };
}

// A dialog measured on its own, closed again with Escape.
function dialogScreen(name, open) {
  return { name, scope: '[role="dialog"]', open, close: pressEscape };
}

// Closes the dialog on top and waits until no dialog is left.
async function pressEscape(page) {
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
}

function refuseExport(route) {
  if (route.request().postDataJSON().cmd !== 'export_project') return route.fallback();
  return route.fulfill({ json: { err: 'No space left on device' } });
}

// The states each screen is measured in, reached as the writer reaches them. `scope` limits the
// measurement to a dialog, so the page dimmed behind it is not counted; `close` leaves the page
// as it was found.
function screens(ai) {
  const dialog = (page, name) => page.getByRole('dialog', { name });
  return [
    {
      name: 'the main screen with the Bible tab: entities, passages, a failed summary and continuity findings',
      async open(page) {
        const panel = page.getByTestId('bible-panel');
        await panel.getByTestId('bible-entity').nth(entityNames.length - 1).waitFor();
        await panel.getByTestId('bible-passage').waitFor();
        if ((await panel.getByTestId('contradiction').count()) === 0) {
          ai.enqueue('chat', plainAnswer(JSON.stringify({ contradictions: ['high', 'medium', 'low'].map((severity) => finding('Mara', severity)) })));
          await panel.getByRole('button', { name: 'Check Continuity' }).click();
          await panel.getByTestId('contradiction').nth(2).waitFor();
          ai.enqueue('brainstorm', statusAnswer(500, 'overloaded'));
          await panel.getByRole('button', { name: '✦ AI Generate' }).click();
          await panel.getByText('Generation failed — please try again.').waitFor();
        }
      },
    },
    // The card of a name marked in the text, one entity type after another.
    ...entityTypes.map((type, index) => ({
      name: `the card of a marked ${type} in the text`,
      scope: '[data-testid="entity-card"]',
      open: (page) => page.getByTestId('entity-mark').nth(index).hover(),
      async close(page) {
        await page.mouse.move(0, 0);
        await page.getByTestId('entity-card').waitFor({ state: 'detached' });
      },
    })),
    {
      name: 'the project switcher',
      scope: '[role="menu"]',
      async open(page) {
        await page.locator('#tut-sidebar').getByText('The Salt Road').click();
        await page.getByRole('menu').waitFor();
      },
      async close(page) {
        await page.locator('#tut-sidebar').getByText('The Salt Road').first().click();
      },
    },
    {
      name: 'the Chat tab with an answer',
      scope: 'aside',
      async open(page) {
        await page.locator('#tut-chat').click();
        if ((await page.getByTestId('chat-assistant').count()) === 0) {
          ai.enqueue('chat', streamOf(['Mara survives ', 'the storm.']));
          const input = page.getByPlaceholder('Ask your co-author… (Enter to send)');
          await input.fill('Does Mara survive?');
          await input.press('Enter');
          await page.getByTestId('chat-assistant').getByText('Mara survives the storm.').waitFor();
        }
      },
    },
    {
      name: 'the Ideas tab with three paths, one expanded',
      scope: 'aside',
      async open(page) {
        await page.locator('#tut-brainstorm').click();
        if ((await page.getByTestId('brainstorm-path').count()) === 0) {
          const paths = ['The Drowned Letter', 'A Forged Hand', 'The Return'].map((title) => ({ title, preview: `${title} changes everything.` }));
          ai.enqueue('chat', plainAnswer(JSON.stringify({ paths })), streamOf(['Rain hammers the glass.']));
          await page.getByPlaceholder(/Describe your situation…/).fill('She found the letter.');
          await page.getByRole('button', { name: 'Generate 3 Paths' }).click();
          await page.getByTestId('brainstorm-path').nth(1).click();
          await page.getByTestId('brainstorm-outline').getByText('Rain hammers the glass.').waitFor();
        }
      },
    },
    {
      name: 'the Beta tab with a report of every severity and the failure box above it',
      scope: 'aside',
      async open(page) {
        await page.locator('#tut-beta').click();
        if ((await page.getByTestId('beta-report').count()) === 0) {
          const issue = (severity, type) => ({ type, severity, title: `A ${severity} issue`, detail: 'Nothing happens.', chapter: 'Landfall' });
          ai.enqueue(
            'brainstorm',
            plainAnswer(
              JSON.stringify({
                overall_score: 42,
                summary: 'A promising opening with a thin middle.',
                issues: [issue('high', 'pacing'), issue('medium', 'consistency'), issue('low', 'dead_branch')],
                strengths: ['A distinct voice'],
                suggestions: ['Start with the storm'],
              }),
            ),
            plainAnswer('not a report'),
          );
          await page.getByRole('button', { name: 'Run Beta Read' }).click();
          await page.getByTestId('beta-report').waitFor();
          await page.getByRole('button', { name: 'Re-run Beta Read' }).click();
          await page.getByText('Beta read failed. Make sure your story has chapters and entities.').waitFor();
        }
      },
      async close(page) {
        await page.locator('#tut-bible').click();
      },
    },
    {
      name: 'the cork board',
      scope: '#tut-sidebar + div',
      async open(page) {
        await page.locator('#tut-corkboard').click();
        await page.locator('#tut-sidebar + div').getByText('Landfall').waitFor();
      },
      async close(page) {
        await page.locator('#tut-corkboard').click();
      },
    },
    {
      name: 'the World Board with every entity type',
      scope: '[data-testid="world-board"]',
      async open(page) {
        await page.locator('#tut-worldboard').click();
        const board = page.getByTestId('world-board');
        await board.getByRole('button', { name: /^All/ }).click();
        await board.getByTestId('world-card').nth(5).waitFor();
        // axe cannot see through the relationship drawing or the dot grid beneath the cards, so
        // both are set aside while the text is measured. The drawing's labels keep the design's
        // fixed colours (#a8a29e on #1c1917), and the grid's 1-pixel dots lie between the words.
        await board.evaluate((element) => {
          element.querySelector('[data-testid="world-layer"] > svg').style.visibility = 'hidden';
          element.querySelector('[data-testid="world-view"]').style.backgroundImage = 'none';
        });
      },
    },
    // The hover card repeats the type badge of the card under the pointer, one type after another.
    ...entityTypes.map((type, index) => ({
      name: `the World Board's hover card of a ${type}`,
      scope: '[data-testid="world-hover-card"]',
      async open(page) {
        await page.getByTestId('world-card').nth(index).dispatchEvent('pointerover');
        // axe finds what lies under a text by hit-testing, which passes through the hover card (it
        // takes no pointer input), and it gives up on a see-through card over the board's cards;
        // for the measurement the card takes the pointer and the board's layer is set aside.
        await page.getByTestId('world-hover-card').evaluate((card) => (card.style.pointerEvents = 'auto'));
        await page.getByTestId('world-layer').evaluate((layer) => (layer.style.visibility = 'hidden'));
      },
      async close(page) {
        await page.getByTestId('world-layer').evaluate((layer) => (layer.style.visibility = ''));
        await page.getByTestId('world-card').nth(index).dispatchEvent('pointerout');
        await page.getByTestId('world-hover-card').waitFor({ state: 'detached' });
        if (index === entityTypes.length - 1) await page.getByTestId('world-board').getByRole('button', { name: '×' }).click();
      },
    })),
    dialogScreen('the Find & Replace dialog with its preview', async (page) => {
      await page.getByTitle('Find & Replace (Ctrl+Shift+H)').click();
      const search = dialog(page, 'Find & Replace').getByPlaceholder('Search across all chapters…');
      await search.fill('tide');
      await search.press('Enter');
      await dialog(page, 'Find & Replace').getByTestId('replace-preview').waitFor();
    }),
    dialogScreen('the AI Global Change dialog', async (page) => {
      await page.getByTitle(/^AI Global Change/).click();
      await dialog(page, /AI Global Change/).waitFor();
    }),
    {
      name: 'the Export dialog with a format chosen and a failed export',
      scope: '[role="dialog"]',
      async open(page) {
        await page.getByTitle(/^Export/).click();
        const exportDialog = dialog(page, 'Export Manuscript');
        await exportDialog.getByRole('button', { name: /^PDF/ }).click();
        // The command's failure is given here: a full disk cannot be had on demand.
        await page.route('**/__penmar/call', refuseExport);
        await exportDialog.getByRole('button', { name: 'Export PDF' }).click();
        await exportDialog.getByTestId('export-error').waitFor();
      },
      async close(page) {
        await page.unroute('**/__penmar/call', refuseExport);
        await pressEscape(page);
      },
    },
    dialogScreen('the Export dialog with nothing chosen', async (page) => {
      await page.getByTitle(/^Export/).click();
      const exportDialog = dialog(page, 'Export Manuscript');
      await exportDialog.getByRole('button', { name: 'Deselect all' }).click();
      await exportDialog.getByText('Select at least one chapter to export.').waitFor();
    }),
    dialogScreen('the Export dialog after an export', async (page) => {
      await page.getByTitle(/^Export/).click();
      const exportDialog = dialog(page, 'Export Manuscript');
      await exportDialog.getByRole('button', { name: 'Export EPUB' }).click();
      await exportDialog.getByTestId('export-result').waitFor();
    }),
    dialogScreen('the Adaptation dialog', async (page) => {
      await page.getByTitle(/^Adaptation Agents/).click();
      await page.getByRole('dialog').waitFor();
    }),
    dialogScreen('the sign-in dialog', async (page) => {
      await page.locator('#tut-account').getByRole('button', { name: 'Sign in' }).click();
      await dialog(page, 'Sign in to Penmar').waitFor();
    }),
    {
      name: 'the New Project dialog',
      scope: '[aria-labelledby="new-project-heading"]',
      async open(page) {
        await page.locator('#tut-sidebar').getByText('The Salt Road').click();
        await page.getByRole('menuitem', { name: '+ New Project' }).click();
        await page.getByRole('heading', { name: 'New Project' }).waitFor();
      },
      close: (page) => page.getByRole('button', { name: 'Cancel' }).click(),
    },
    dialogScreen('the sprint goal dialog', async (page) => {
      await page.getByTitle('Sprint Mode (F11)').click();
      await page.getByLabel('Word count goal').waitFor();
    }),
    {
      name: 'the music popover',
      scope: '[role="dialog"]',
      async open(page) {
        await page.getByRole('button', { name: 'Toggle music player' }).click();
        await dialog(page, 'Ambient Music').waitFor();
      },
      close: (page) => dialog(page, 'Ambient Music').getByRole('button', { name: 'Close' }).click(),
    },
  ];
}

test('every screen, panel and dialog reads in both themes, and draws the dark colours with no light tone', async (t) => {
  const { ai, harness, page } = await startWithWorld(t);
  const findings = [];
  const themed = {};
  for (const theme of ['dark', 'light']) {
    if (theme === 'light') await page.getByRole('button', { name: 'Switch to light mode' }).click();
    await settled(page);
    themed[theme] = await page.evaluate(themedColours);
    for (const screen of screens(ai)) {
      await screen.open(page);
      for (const line of await contrastFindings(page, theme, screen.scope ?? null)) findings.push(`${theme} theme, ${screen.name}: ${line}`);
      for (const line of await page.evaluate(toneFindings, { scope: screen.scope ?? null, theme })) {
        findings.push(`${theme} theme, ${screen.name}: ${line}`);
      }
      await screen.close?.(page);
    }
  }
  // The light theme turns the neutral scale and the accents over; a dark value that is the light
  // one is a colour the dark theme lost.
  assert.equal(Object.keys(themed.light).length, 12, JSON.stringify(themed.light));
  for (const [name, light] of Object.entries(themed.light)) {
    if (themed.dark[name] === light) findings.push(`${name} is ${light} in both themes`);
  }
  assert.deepEqual(findings, []);
  assert.deepEqual(harness.pageErrors, []);
});

// Runs in the page: how far each progress dot of the tour card stands out of the card, by axe's own
// colour arithmetic (its parser and contrast of the computed colours).
function dotContrasts() {
  const { Color, getContrast } = window.axe.commons.color;
  const colour = (text) => {
    const parsed = new Color();
    parsed.parseString(text);
    return parsed;
  };
  const card = document.querySelector('[role="dialog"][aria-label]');
  const behind = colour(getComputedStyle(card).backgroundColor);
  return Array.from(card.querySelectorAll('[data-testid="tour-dot"]'), (dot) =>
    Math.round(getContrast(behind, colour(getComputedStyle(dot).backgroundColor)) * 100) / 100,
  );
}

test("the first-run tour's card reads in both themes, and its progress dots stand out of it in the light one", async (t) => {
  const harness = await startHarness({ open: false, firstRun: true });
  t.after(() => harness.close());
  await harness.call('create_project', { title: 'The Salt Road', genre: 'Novel' });
  const { page } = harness;
  await page.goto(harness.url);
  const card = page.getByRole('dialog', { name: 'Projects & Chapters' });
  await card.getByRole('button', { name: 'Next →' }).click();
  await page.getByRole('dialog', { name: 'World Board' }).getByRole('button', { name: 'Next →' }).click();
  // The third step: one dot behind, the current one, five ahead.
  await page.getByRole('dialog', { name: 'Cork Board' }).waitFor();

  const findings = [];
  const dots = {};
  for (const theme of ['dark', 'light']) {
    // Clicks reach the page through the tour's dimming.
    if (theme === 'light') await page.getByRole('button', { name: 'Switch to light mode' }).click();
    for (const line of await contrastFindings(page, theme, '[role="dialog"][aria-label="Cork Board"]')) findings.push(`${theme} theme: ${line}`);
    dots[theme] = await page.evaluate(dotContrasts);
  }
  assert.deepEqual(findings, []);
  // Non-text marks need 3:1. The dark theme's dots are the design's (stone-600 and stone-800 on
  // the card's #292524); the light theme's are ours.
  assert.equal(dots.light.length, 8);
  assert.ok(
    dots.light.every((ratio) => ratio >= 3),
    `light theme: the dots stand ${dots.light.join(', ')} : 1 out of the card`,
  );
  assert.deepEqual(harness.pageErrors, []);
});
