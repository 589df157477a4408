// The knob's caption: its value text while turned or hovered, or while its twin is turned.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Knob } from '../src/Knob.jsx';

const caption = (props) => {
  const html = renderToStaticMarkup(<Knob position={0.5} onChange={() => {}} caption="Right Time" valueText="250 ms" {...props} />);
  return html.match(/class="qf-knob-caption">([^<]*)</)[1];
};

describe('knob caption', () => {
  it('shows the caption at rest and the value text while its twin is turned', () => {
    expect(caption({})).toBe('Right Time');
    expect(caption({ showValueText: true })).toBe('250 ms');
    expect(caption({ showValueText: true, valueText: '' })).toBe('Right Time');
  });
});
