// The whole behaviour of the window. It reaches the program only through the bridge object that the shell
// injects before this script runs; without it the first line fails and the page stays on the sign-in view.
const bridge = window.korrin;

function invoke(command, args) {
  return bridge.invoke(command, args || {});
}

const views = {
  login: document.getElementById('login-view'),
  setup: document.getElementById('setup-view'),
  panel: document.getElementById('panel-view'),
};

const STATUS_LABELS = {
  offline: { dot: 'offline', label: 'Offline', detail: "We'll sync again once you're back online" },
  connecting: { dot: 'syncing', label: 'Connecting…', detail: '' },
  syncing: { dot: 'syncing', label: 'Syncing…', detail: '' },
  synced: { dot: 'synced', label: 'Synced', detail: '' },
  paused: { dot: 'paused', label: 'Sync Paused', detail: 'Resume any time' },
  error: { dot: 'error', label: 'Sync Error', detail: 'Retrying automatically' },
};

const $ = (id) => document.getElementById(id);
const loginForm = $('login-form');
const loginError = $('login-error');
const loginBtn = $('login-btn');
const emailInput = $('email');
const passwordInput = $('password');
const folderPathDisplay = $('folder-path-display');
const confirmFolderBtn = $('confirm-folder-btn');
const changeFolderBtn = $('change-folder-btn');
const userDisplay = $('user-display');
const statusDot = $('status-dot');
const statusText = $('status-text');
const statusSub = $('status-sub');
const activityList = $('activity-list');
const updateBanner = $('update-banner');
const updateText = $('update-text');
const installUpdateBtn = $('btn-install-update');
const pauseBtn = $('btn-pause');
const resumeBtn = $('btn-resume');

let pendingUpdate = null;
// A second entry into the panel (after a logout and a new sign-in) keeps the one subscription and the one
// pair of timers already running: they render the same state either way.
let syncingStarted = false;

function showView(name) {
  for (const view of Object.values(views)) view.hidden = true;
  views[name].hidden = false;
  // A caret left in a field of a hidden view keeps blinking unseen, and the window would repaint for it
  // twice a second for as long as it stays open.
  const focused = document.activeElement;
  if (focused && !views[name].contains(focused)) focused.blur();
  const selection = getSelection();
  if (selection.rangeCount > 0 && !views[name].contains(selection.anchorNode)) selection.removeAllRanges();
}

function busy(button, text) {
  button.disabled = true;
  button.innerHTML = '<span class="spinner"></span>' + text;
}

function idle(button, text) {
  button.disabled = false;
  button.textContent = text;
}

function escapeHtml(text) {
  const holder = document.createElement('div');
  holder.textContent = text;
  return holder.innerHTML;
}

// Every write below is made only when it changes something: the status arrives every 4 s and with every
// event, mostly unchanged, and a write of the same text still costs the window a layout and a repaint.
function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function setHidden(element, hidden) {
  if (element.hidden !== hidden) element.hidden = hidden;
}

// The syncing dot pulses from 1 to 0.35 at the half and back every 1.2 s, eased in and out, here in ten
// steps a second taken from the ease-in-out curve and set by a timer. As a CSS animation, even in steps,
// the pulse kept the window's frame clock ticking at the display's rate for as long as a pass ran.
const PULSE_OPACITY = [1, 0.964, 0.849, 0.675, 0.501, 0.386, 0.35, 0.386, 0.501, 0.675, 0.849, 0.964];
const PULSE_STEP_MS = 100;
let pulseTimer = null;

function setPulsing(on) {
  if (on === (pulseTimer !== null)) return;
  if (!on) {
    clearInterval(pulseTimer);
    pulseTimer = null;
    statusDot.style.opacity = '';
    return;
  }
  // Steps follow the clock, not the count of ticks, so a late tick never slows the pulse down.
  const start = performance.now();
  pulseTimer = setInterval(() => {
    const step = Math.floor((performance.now() - start) / PULSE_STEP_MS) % PULSE_OPACITY.length;
    const opacity = String(PULSE_OPACITY[step]);
    if (statusDot.style.opacity !== opacity) statusDot.style.opacity = opacity;
  }, PULSE_STEP_MS);
}

// The markup last written into the activity list; none before the first status.
let shownActivity = null;

function renderStatus(state) {
  // Own keys only: a status such as "constructor" must fall back like any other unknown value.
  const row = Object.hasOwn(STATUS_LABELS, state.status) ? STATUS_LABELS[state.status] : STATUS_LABELS.offline;
  const dotClass = 'status-dot ' + row.dot;
  if (statusDot.className !== dotClass) statusDot.className = dotClass;
  setPulsing(row.dot === 'syncing');
  setText(statusText, row.label);
  setText(statusSub, state.last_message === row.label ? row.detail : state.last_message);
  const activity = state.recent_activity;
  let list;
  if (!activity || activity.length === 0) {
    list = '<div class="empty">No recent activity yet</div>';
  } else {
    list = activity.map((text) => '<div class="activity-item">' + escapeHtml(text) + '</div>').join('');
  }
  if (list !== shownActivity) {
    activityList.innerHTML = list;
    shownActivity = list;
  }
  setHidden(pauseBtn, state.status === 'paused');
  setHidden(resumeBtn, state.status !== 'paused');
}

async function pollStatus() {
  try {
    renderStatus(await invoke('get_sync_status'));
  } catch (_) {
    // The last rendering stays; the next query comes within 4 s.
  }
}

async function checkForUpdate() {
  try {
    const update = await bridge.updater.check();
    if (update) {
      pendingUpdate = update;
      updateText.textContent = 'Version ' + update.version + " is available (you're on " + update.currentVersion + ').';
      updateBanner.hidden = false;
    }
  } catch (e) {
    console.error('checkForUpdate failed:', e);
  }
}

async function startSyncing() {
  showView('panel');
  let credential = null;
  try {
    credential = await invoke('get_storage_credential');
  } catch (_) {
    credential = null;
  }
  if (credential) {
    try {
      await invoke('start_sync', { webdavUser: credential.user, webdavPass: credential.pass });
    } catch (e) {
      console.error('start_sync failed:', e);
    }
  }
  if (syncingStarted) {
    pollStatus();
    return;
  }
  syncingStarted = true;
  bridge.listen('sync-status-changed', renderStatus).catch(() => {});
  pollStatus();
  setInterval(pollStatus, 4000);
  checkForUpdate();
  setInterval(checkForUpdate, 6 * 60 * 60 * 1000);
}

async function enterApp(username) {
  userDisplay.textContent = username;
  await invoke('remember_user', { username });
  const settings = await invoke('get_settings');
  if (!settings.folder_confirmed) {
    folderPathDisplay.textContent = settings.sync_folder ?? '';
    showView('setup');
    return;
  }
  await startSyncing();
}

async function boot() {
  try {
    const username = await invoke('check_existing_session');
    if (username) {
      await enterApp(username);
    } else {
      showView('login');
    }
  } catch (_) {
    // The sign-in view stays.
  }
}

function fillUsernamePlaceholder() {
  try {
    const host = new URL(bridge.apiBase).hostname;
    if (host) emailInput.placeholder = 'Your ' + host + ' username';
  } catch (_) {
    // Without a usable address the markup's wording stays.
  }
}

loginForm.addEventListener('submit', async (event) => {
  event.preventDefault();
  const username = emailInput.value.trim();
  const password = passwordInput.value;
  loginError.hidden = true;
  busy(loginBtn, 'Signing in…');
  try {
    const result = await invoke('login', { username, password });
    if (result.ok) {
      await enterApp(result.username);
    } else {
      loginError.textContent = result.error || 'Something went wrong. Please try again.';
      loginError.hidden = false;
    }
  } catch (_) {
    loginError.textContent = 'Could not sign in. Please check your connection and try again.';
    loginError.hidden = false;
  } finally {
    idle(loginBtn, 'Sign In');
  }
});

changeFolderBtn.addEventListener('click', async () => {
  try {
    const path = await invoke('pick_sync_folder');
    if (path !== null && path !== undefined) folderPathDisplay.textContent = path;
  } catch (_) {
    // The shown path stays.
  }
});

confirmFolderBtn.addEventListener('click', async () => {
  const path = folderPathDisplay.textContent;
  busy(confirmFolderBtn, 'Setting up…');
  try {
    await invoke('choose_sync_folder', { path });
    await invoke('get_settings');
    await startSyncing();
  } catch (e) {
    alert('Could not set up that folder: ' + e);
    idle(confirmFolderBtn, 'Start Syncing');
  }
});

installUpdateBtn.addEventListener('click', async () => {
  if (!pendingUpdate) return;
  busy(installUpdateBtn, 'Updating…');
  try {
    await pendingUpdate.downloadAndInstall();
    await bridge.process.relaunch();
  } catch (e) {
    idle(installUpdateBtn, 'Update & Restart');
    alert('Update failed: ' + e);
  }
});

pauseBtn.addEventListener('click', async () => {
  try {
    await invoke('pause_sync');
  } catch (_) {
    return;
  }
  pollStatus();
});

resumeBtn.addEventListener('click', async () => {
  try {
    await invoke('resume_sync');
  } catch (_) {
    return;
  }
  pollStatus();
});

$('btn-open-folder').addEventListener('click', () => {
  invoke('open_sync_folder').catch(() => {});
});

$('btn-open-web').addEventListener('click', () => {
  invoke('open_web_app').catch(() => {});
});

$('btn-logout').addEventListener('click', async () => {
  try {
    await invoke('logout');
  } catch (_) {
    return;
  }
  showView('login');
});

fillUsernamePlaceholder();
boot();
