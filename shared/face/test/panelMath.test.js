import { describe, expect, it } from 'vitest';
import {
  bandTabLabel, bandTooltip, displaySplits, limitSplitX, minGapPixels, splitReading, stepSplit, toggleBandMute, xForHz, hzForX,
} from '../src/logic/bandSplit.js';
import { semitonesFromTravel, snapSemitones, travelFromSemitones } from '../src/logic/pitchRange.js';
import { leadingSide, shownTimes, showsTimeValues, turnWrites, unlinkWrites, writeOrder } from '../src/logic/linkedTimes.js';
import { repeatCount, tapFeedback, taps, windowMs } from '../src/logic/tapScope.js';
import { bandActive, eqEngaged, magnitudeDb, sections } from '../src/logic/eqMath.js';
import { updateStatusLine } from '../src/logic/updateText.js';

describe('band split', () => {
  it('reads splits in hertz below 1 kHz and in kilohertz with at most one decimal above', () => {
    const cases = [[250, '250 Hz'], [999.6, '1000 Hz'], [999.4, '999 Hz'], [1250, '1.3 kHz'], [2000, '2 kHz'], [2500, '2.5 kHz'], [12000, '12 kHz']];
    for (const [hz, text] of cases) expect(splitReading(hz), `${hz}`).toBe(text);
  });
  it('holds the splits apart for display', () => {
    expect(displaySplits(10, 100)).toEqual({ lo: 40, hi: 100 });
    expect(displaySplits(1000, 1200)).toEqual({ lo: 1000, hi: 1500 });
    expect(displaySplits(11000, 20000)).toEqual({ lo: 8000, hi: 12000 });
  });
  it('stops a dragged low split a ratio of 1.5 below the high one, or 16 px on a narrow strip', () => {
    const w = 600;
    const hiX = xForHz(3000, w);
    expect(hzForX(limitSplitX('lo', hiX, hiX, w), w)).toBeCloseTo(2000, 6);
    expect(minGapPixels(40)).toBe(16);
    expect(limitSplitX('lo', 30, 30, 40)).toBe(14);
    expect(limitSplitX('hi', 0, 200, w)).toBeCloseTo(200 + minGapPixels(w), 9);
    expect(limitSplitX('hi', w, 200, w)).toBeCloseTo(w - minGapPixels(w) / 2, 9);
  });
  it('mutes a band and restores its previous mix, 1 when none is remembered', () => {
    const muted = toggleBandMute(0.6, undefined);
    expect(muted).toEqual({ mix: 0, remembered: 0.6 });
    expect(toggleBandMute(0, muted.remembered).mix).toBe(0.6);
    expect(toggleBandMute(0, undefined).mix).toBe(1);
  });
  it('labels narrow tabs by letter and steps splits by a twelfth of an octave or an octave', () => {
    expect(bandTabLabel(2, 33)).toBe('H');
    expect(bandTabLabel(2, 34)).toBe('Hi');
    expect(bandTooltip(1, 0.254)).toBe('Mid band: 25% through the effect');
    expect(stepSplit(1000, 1, true)).toBe(2000);
    expect(stepSplit(1000, -12, false)).toBeCloseTo(500, 9);
  });
});

describe('pitch range knob', () => {
  it('covers 0..2 semitones finely in the middle third and whole steps beyond', () => {
    const cases = [[0.5, 0], [0.85, 8], [1, 24], [0, -24], [0.5 + 1 / 6 + 0.001, 2], [0.5 + 1 / 12, 1], [0.15, -8], [0.5 + 1 / 6 + 10 / 33, 12], [0.5 + 1 / 6 + 10.6 / 33, 24]];
    for (const [t, s] of cases) expect(semitonesFromTravel(t), `travel ${t}`).toBeCloseTo(s, 9);
  });
  it('snaps values and finds the travel of every reachable value', () => {
    expect(snapSemitones(1.234)).toBe(1.23);
    expect(snapSemitones(7.4)).toBe(7);
    expect(snapSemitones(18)).toBe(24);
    expect(snapSemitones(-13)).toBe(-12);
    for (const s of [-24, -12, -5, -2, -0.5, 0, 1.25, 2, 3, 12, 24]) expect(semitonesFromTravel(travelFromSemitones(s)), `${s}`).toBeCloseTo(s, 9);
  });
});

describe('linked delay times', () => {
  it('turns both sides while linked and shows the last moved one', () => {
    expect(turnWrites({ linked: true }, 'left', 0.4)).toEqual({ left: 0.4, right: 0.4 });
    expect(turnWrites({ linked: false }, 'right', 0.4)).toEqual({ right: 0.4 });
    expect(shownTimes({ linked: true, lastSide: 'right', left: 0.1, right: 0.7 })).toEqual({ left: 0.7, right: 0.7 });
    expect(shownTimes({ linked: false, lastSide: 'right', left: 0.1, right: 0.7 })).toEqual({ left: 0.1, right: 0.7 });
  });
  it('leads with the side the processor reports, else the side turned last', () => {
    const cases = [[0, 'right', 'left'], [1, 'left', 'right'], [undefined, 'right', 'right'], [undefined, undefined, 'left'], [2, 'right', 'right']];
    for (const [reported, turned, side] of cases) expect(leadingSide(reported, turned), `${reported} ${turned}`).toBe(side);
    // A preset that sets only the left time, after the page last turned the right knob: the processor says left.
    const state = { linked: true, lastSide: leadingSide(0, 'right'), left: 0.2, right: 0.9 };
    expect(shownTimes(state)).toEqual({ left: 0.2, right: 0.2 });
    expect(unlinkWrites(state)).toEqual({ right: 0.2 });
  });
  it('writes the turned side last, so the processor leads with it', () => {
    expect(writeOrder('left')).toEqual(['right', 'left']);
    expect(writeOrder('right')).toEqual(['left', 'right']);
  });
  it('shows both value texts only while linked and turning', () => {
    expect(showsTimeValues({ linked: true, turning: true })).toBe(true);
    expect(showsTimeValues({ linked: true, turning: false })).toBe(false);
    expect(showsTimeValues({ linked: false, turning: true })).toBe(false);
  });
  it('keeps the shown value on both sides when unlinking', () => {
    expect(unlinkWrites({ linked: true, lastSide: 'left', left: 0.2, right: 0.6 })).toEqual({ right: 0.2 });
    expect(unlinkWrites({ linked: true, lastSide: 'right', left: 0.2, right: 0.6 })).toEqual({ left: 0.6 });
    expect(unlinkWrites({ linked: true, lastSide: 'left', left: 0.2, right: 0.2 + 1e-7 })).toEqual({});
  });
});

describe('tap picture', () => {
  it('counts repeats from the feedback and sizes the window', () => {
    expect(repeatCount(tapFeedback(0))).toBe(1);
    expect(repeatCount(tapFeedback(0.35))).toBe(Math.floor(Math.log(0.032) / Math.log(0.301)) + 1);
    expect(repeatCount(tapFeedback(1))).toBe(23);
    expect(repeatCount(0.999)).toBe(26);
    expect(windowMs(3000, 1)).toBe(24000);
    expect(windowMs(3000, 26)).toBe(81000);
    const t = taps(1000, 0.5, 1, 3000);
    expect(t.map((x) => x.x)).toEqual([1 / 3, 2 / 3, 1]);
    expect(t[0].height).toBeCloseTo(30, 9);
  });
});

describe('equaliser drawing', () => {
  it('draws a bell at its gain and a 48 dB cut 3 dB down at its frequency', () => {
    expect(magnitudeDb(sections(3, 1000, 0.71, 6), 1000)).toBeCloseTo(6, 6);
    expect(magnitudeDb(sections(0, 100, 0.70710678, 0), 100)).toBeCloseTo(-3.01, 1);
    expect(magnitudeDb(sections(7, 1000, 0.70710678, 0), 250)).toBeCloseTo(0, 1);
  });
  it('is engaged only when on and shaping the sound', () => {
    const flat = [0, 0.005, -0.01];
    expect(eqEngaged({ on: true, mode: 0, simpleGains: flat, bands: [] })).toBe(false);
    expect(eqEngaged({ on: true, mode: 0, simpleGains: [0, 0.02, 0], bands: [] })).toBe(true);
    expect(eqEngaged({ on: false, mode: 0, simpleGains: [3, 0, 0], bands: [] })).toBe(false);
    expect(bandActive({ on: true, type: 3, gain: 0 })).toBe(false);
    expect(bandActive({ on: true, type: 0, gain: 0 })).toBe(true);
    expect(eqEngaged({ on: true, mode: 1, simpleGains: [5, 0, 0], bands: [{ on: false, type: 0, gain: 0 }] })).toBe(false);
  });
});

describe('updates tab', () => {
  const base = { version: '1.2.0', enabled: true, checking: false, checked: '', reached: true, available: false, latest: '' };
  it('says where the update check stands', () => {
    expect(updateStatusLine({ ...base, enabled: false })).toBe('You have version 1.2.0. Update checks are off in this build.');
    expect(updateStatusLine({ ...base, checking: true })).toBe('Checking…');
    expect(updateStatusLine({ ...base, available: true, latest: '1.3.0' })).toBe('Version 1.3.0 is out - you have 1.2.0. Updates are free: download it and run the installer.');
    expect(updateStatusLine({ ...base, checked: '2026-01-01T10:00:00.000+01:00' })).toBe('You have the latest version, 1.2.0.');
    expect(updateStatusLine(base)).toBe('You have version 1.2.0.');
    expect(updateStatusLine({ ...base, reached: false })).toBe('You have version 1.2.0. The last check for updates did not get an answer - try again in a while.');
  });
});
