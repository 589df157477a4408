// Dialogs of a page tell the notice shell while they are open, so notices wait for them.
import { createContext, useContext, useEffect } from 'react';

export const ShellDialogContext = createContext(() => {});

export function useShellDialog(opened) {
  const report = useContext(ShellDialogContext);
  useEffect(() => {
    if (!opened) return undefined;
    report(true);
    return () => report(false);
  }, [opened, report]);
}
