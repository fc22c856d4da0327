import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';

import EntityHoverCard, { typeColour } from './EntityHoverCard';

describe('EntityHoverCard', () => {
  afterEach(cleanup);

  it.each([
    ['character', 'amber'],
    ['location', 'sky'],
    ['lore', 'violet'],
    ['event', 'emerald'],
    ['organization', 'violet'],
    ['', 'violet'],
  ])('the label of %j is %s', (entityType, colour) => {
    expect(typeColour(entityType)).toContain(`text-${colour}-`);
  });

  it('shows the card only while the pointer is over the name, below it and within the window', () => {
    render(<EntityHoverCard text="Mara" entityType="character" description="<b>A smuggler</b>" />);
    const name = screen.getByText('Mara');
    name.getBoundingClientRect = () => ({ top: 100, bottom: 120, left: window.innerWidth - 10, right: 0, width: 0, height: 20, x: 0, y: 0, toJSON: () => ({}) });
    expect(screen.queryByRole('tooltip')).toBeNull();

    fireEvent.mouseEnter(name);
    const card = screen.getByRole('tooltip');
    expect(card.style.top).toBe('126px');
    expect(card.style.left).toBe(`${window.innerWidth - 240}px`);
    // The description is shown as text, never read as markup.
    expect(card.textContent).toContain('<b>A smuggler</b>');
    expect(card.querySelector('b')).toBeNull();

    fireEvent.mouseLeave(name);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
