import { describe, expect, it } from 'vitest';

import { clampGoal, sprintProgress } from './sprintProgress';

describe('the sprint goal from the setup field', () => {
  it.each([
    ['500', 500],
    ['0', 1],
    ['-20', 1],
    ['', 1],
    ['   ', 1],
    ['250000', 100000],
    ['100000', 100000],
    ['1', 1],
    ['12.5', 12.5],
    ['abc', 1],
    ['1e400', 100000],
  ])('%j starts with the goal %d', (field, goal) => {
    expect(clampGoal(field)).toBe(goal);
  });
});

describe('sprint progress', () => {
  it.each([
    ['a chapter that shrank shows nothing written', 1150, 1200, 500, { written: 0, fraction: 0, reached: false }],
    ['half the goal', 1450, 1200, 500, { written: 250, fraction: 0.5, reached: false }],
    ['exactly the goal', 1700, 1200, 500, { written: 500, fraction: 1, reached: true }],
    ['past the goal the bar stays full', 2000, 1200, 500, { written: 800, fraction: 1, reached: true }],
    ['a goal of 0 fills nothing', 1300, 1200, 0, { written: 100, fraction: 0, reached: false }],
  ])('%s', (_name, current, start, goal, expected) => {
    expect(sprintProgress(current, start, goal)).toEqual(expected);
  });
});
