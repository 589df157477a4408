// Face menu, about and updates dialog, update notice and host notice around a product page.
import { createContext, useCallback, useContext, useEffect, useRef, useState } from 'react';
import { Button, Checkbox, Menu, Modal, Tabs, Tooltip } from '@mantine/core';
import { callNative, hasNative, onBackendEvent } from './bridge.js';
import { announcedVersion, checkedText, faceStatusFrom, updateStatusLine } from './logic/updateText.js';
import { icons } from './icons.jsx';
import { ShellDialogContext } from './shellDialogs.js';

const ShellContext = createContext({ status: null, openDialog: () => {}, dialogOpen: false, setOtherDialog: () => {}, links: {} });
export const useNoticeShell = () => useContext(ShellContext);

const openUrl = (url) => { if (url) window.open(url, '_blank', 'noopener'); };

export function useFaceStatus() {
  const [status, setStatus] = useState(null);
  const take = useCallback((reply) => { const s = faceStatusFrom(reply); if (s) setStatus(s); return s; }, []);
  useEffect(() => {
    if (hasNative('updateStatus')) callNative('updateStatus').then(take);
    return onBackendEvent('updateChanged', take);
  }, [take]);
  return [status, take];
}

// The face menu button: shown beside the title while the status names a product.
export function FaceMenuButton() {
  const { status, openDialog, links } = useNoticeShell();
  if (!status || !status.product) return null;
  const alert = status.available;
  return (
    <Menu position="bottom-start" withinPortal closeOnEscape closeOnClickOutside>
      <Menu.Target>
        <Tooltip label="An update is available" disabled={!alert} withinPortal>
          <button type="button" className={`qf-icon-button qf-face-menu ${alert ? 'qf-alert' : ''}`} aria-label="Menu">
            <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="2.2" strokeLinecap="round"><path d={icons.dots} /></svg>
            {alert && <span className="qf-alert-mark" />}
          </button>
        </Tooltip>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Item onClick={() => openDialog('about')}>About</Menu.Item>
        <Menu.Item onClick={() => openDialog('updates')} rightSection={alert ? <span className="qf-new">New</span> : null}>Updates</Menu.Item>
        <Menu.Item onClick={() => openUrl(links.feedback)}>Send feedback</Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}

function FaceDialog({ tab, setTab, onClose, status, take, about, links }) {
  const v = status ? status.version : '';
  return (
    <Modal opened onClose={onClose} centered classNames={{ content: 'qf-dialog qf-face-dialog' }} title={null} withCloseButton={false}>
      <Tabs value={tab} onChange={setTab}>
        <Tabs.List>
          <Tabs.Tab value="about">About</Tabs.Tab>
          <Tabs.Tab value="updates">Updates{status && status.available && <span className="qf-dot" />}</Tabs.Tab>
          <button type="button" className="qf-icon-button qf-dialog-close" aria-label="Close" onClick={onClose}>
            <svg viewBox="0 0 16 16" width="14" height="14" fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round"><path d={icons.close} /></svg>
          </button>
        </Tabs.List>
        <Tabs.Panel value="about">
          <h2 className="qf-about-title">{about.title}</h2>
          <p>{`Version ${v}`}</p>
          <p>{about.text}</p>
          <p>{'Made by Quillmere. Questions, ideas or a bug to report? Tell us.'}</p>
        </Tabs.Panel>
        <Tabs.Panel value="updates">
          {status && (
            <div className="qf-updates">
              <p className="qf-update-line">{updateStatusLine(status)}</p>
              {status.enabled ? (
                <>
                  {status.checked && !status.checking && <p className="qf-checked">{checkedText(status.checked)}</p>}
                  <Checkbox label="Check once a day, when a plugin opens" checked={status.automatic}
                    onChange={(e) => callNative('updateSetAutomatic', e.currentTarget.checked).then(take)} />
                  <div className="qf-dialog-buttons">
                    <Button size="xs" disabled={status.checking} onClick={() => callNative('updateCheck').then(take)}>Check now</Button>
                    {status.available && <Button size="xs" variant="default" onClick={() => openUrl(links.changes)}>What's new</Button>}
                    {status.available && <Button size="xs" variant="default" onClick={() => openUrl(links.download)}>Download</Button>}
                  </div>
                </>
              ) : (
                <div className="qf-dialog-buttons"><Button size="xs" onClick={() => openUrl(links.download)}>Download page</Button></div>
              )}
            </div>
          )}
        </Tabs.Panel>
      </Tabs>
    </Modal>
  );
}

function UpdateNotice({ version, status, product, links, onClose }) {
  const primary = useRef(null);
  const v = status.version;
  return (
    <Modal opened onClose={onClose} centered title={`${product} ${version} is out`} classNames={{ content: 'qf-dialog' }}>
      <p>{`${v ? `You have ${v}. ` : ''}Updates are free: they come as an installer that replaces this version and keeps your presets and projects.`}</p>
      <div className="qf-dialog-buttons">
        <Button variant="default" onClick={onClose}>Later</Button>
        <Button variant="default" onClick={() => openUrl(links.changes)}>What’s new</Button>
        <Button ref={primary} data-autofocus onClick={() => { openUrl(links.download); onClose(); }}>Download</Button>
      </div>
    </Modal>
  );
}

function HostNotice({ notice, onClose }) {
  const [never, setNever] = useState(false);
  return (
    <Modal opened onClose={() => onClose(never)} centered title={notice.title} classNames={{ content: 'qf-dialog' }}>
      {notice.content}
      {(notice.paragraphs || []).map((p) => <p key={p}>{p}</p>)}
      <Checkbox label="Don’t show this again" checked={never} onChange={(e) => setNever(e.currentTarget.checked)} />
      <div className="qf-dialog-buttons"><Button data-autofocus onClick={() => onClose(never)}>OK</Button></div>
    </Modal>
  );
}

export function NoticeShell({ product, about, links = {}, notices = {}, children }) {
  const [status, take] = useFaceStatus();
  const [dialog, setDialog] = useState(null);
  const [others, setOthers] = useState(0);
  const [notice, setNotice] = useState(null);
  const [hostNotice, setHostNotice] = useState(null);
  const announced = useRef(new Set());
  const anyDialog = dialog || notice || hostNotice || others > 0;
  useEffect(() => {
    const version = announcedVersion(status);
    if (!version || announced.current.has(version) || anyDialog) return;
    announced.current.add(version);
    setNotice(version);
    callNative('updateAnnounced', version);
  }, [status, anyDialog]);
  useEffect(() => {
    if (!hasNative('hostNoticeStatus')) return;
    callNative('hostNoticeStatus').then((reply) => {
      const id = reply && typeof reply.notice === 'string' ? reply.notice : '';
      if (id && notices[id]) { setHostNotice({ id, ...notices[id] }); callNative('hostNoticeShown', id); }
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps
  const setOtherDialog = useCallback((open) => setOthers((n) => Math.max(0, n + (open ? 1 : -1))), []);
  const value = { status, openDialog: setDialog, dialogOpen: !!anyDialog, setOtherDialog, links };
  return (
    <ShellContext.Provider value={value}>
      <ShellDialogContext.Provider value={setOtherDialog}>{children}</ShellDialogContext.Provider>
      {dialog && <FaceDialog tab={dialog} setTab={setDialog} onClose={() => setDialog(null)} status={status} take={take} about={about} links={links} />}
      {notice && status && <UpdateNotice version={notice} status={status} product={product} links={links} onClose={() => setNotice(null)} />}
      {hostNotice && <HostNotice notice={hostNotice} onClose={(never) => { if (never) callNative('hostNoticeDismiss', hostNotice.id); setHostNotice(null); }} />}
    </ShellContext.Provider>
  );
}
