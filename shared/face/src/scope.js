import { createContext, createElement, useContext } from 'react';

const ScopeContext = createContext('');

// Controls inside a module name their parameters relative to the module prefix.
export function ParamScope({ prefix, children }) {
  return createElement(ScopeContext.Provider, { value: prefix }, children);
}

export function useScopedId(id, absolute = false) {
  const prefix = useContext(ScopeContext);
  return absolute ? id : prefix + id;
}
