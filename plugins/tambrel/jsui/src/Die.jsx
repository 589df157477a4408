// A die that turns from its last face to a new random one on every press.
import { useEffect, useRef, useState } from 'react';
import { prefersReducedMotion } from '@quillmere/face';
import { DieFace } from './icons.jsx';
import { nextDieFace } from './logic/die.js';

export const DIE_MS = 650;
let dieRandom = Math.random;
// Tests hand the die a random source of their own.
export const setDieRandom = (fn) => { dieRandom = fn || Math.random; };

export function useDie() {
  const [face, setFace] = useState(5);
  const [turning, setTurning] = useState(0);
  const timer = useRef(0);
  useEffect(() => () => clearTimeout(timer.current), []);
  const roll = () => {
    setFace((f) => nextDieFace(f, dieRandom));
    if (prefersReducedMotion()) return;
    setTurning((t) => t + 1);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setTurning(0), DIE_MS);
  };
  return { face, turning, roll };
}

export function Die({ die, size = 16 }) {
  return (
    <span className={`tb-die ${die.turning ? 'tb-turning' : ''}`} key={die.turning} data-face={die.face}>
      <DieFace face={die.face} size={size} />
    </span>
  );
}
