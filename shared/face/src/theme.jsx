// Face themes: "onyx" (dark, the default), "light" and a saved "grey", remembered by the editor.
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import { MantineProvider, createTheme } from '@mantine/core';
import { callNative, hasNative, initValue } from './bridge.js';

export const kThemes = ['onyx', 'light'];

export function juceFaceTheme(fallback = 'onyx') {
  const first = initValue('faceTheme')[0];
  return typeof first === 'string' && first.length > 0 ? first : fallback;
}

export function rememberJuceFaceTheme(theme) {
  if (hasNative('rememberFaceTheme')) callNative('rememberFaceTheme', theme);
}

export const nextTheme = (theme) => (theme === 'onyx' ? 'light' : 'onyx');

const ThemeContext = createContext({ theme: 'onyx', setTheme: () => {}, toggleTheme: () => {} });

export const useFaceTheme = () => useContext(ThemeContext);

const mantineTheme = createTheme({
  fontFamily: 'Urbanist, system-ui, sans-serif',
  primaryColor: 'gray',
  defaultRadius: 'md',
});

export function applyThemeAttribute(theme) {
  const root = document.documentElement;
  if (theme === 'light') root.removeAttribute('data-face-theme');
  else root.setAttribute('data-face-theme', theme);
}

export function FaceThemeProvider({ initial, children }) {
  const [theme, setThemeState] = useState(() => initial || juceFaceTheme('onyx'));
  applyThemeAttribute(theme);
  useEffect(() => applyThemeAttribute(theme), [theme]);
  const setTheme = useCallback((t) => {
    setThemeState(t);
    applyThemeAttribute(t);
    rememberJuceFaceTheme(t);
  }, []);
  const toggleTheme = useCallback(() => setThemeState((t) => {
    const n = nextTheme(t);
    applyThemeAttribute(n);
    rememberJuceFaceTheme(n);
    return n;
  }), []);
  const value = useMemo(() => ({ theme, setTheme, toggleTheme }), [theme, setTheme, toggleTheme]);
  return (
    <ThemeContext.Provider value={value}>
      <MantineProvider theme={mantineTheme} forceColorScheme={theme === 'onyx' ? 'dark' : 'light'}>
        {children}
      </MantineProvider>
    </ThemeContext.Provider>
  );
}
