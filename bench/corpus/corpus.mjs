// Real-page check: for each corpus page, load it live (served on loopback), capture it with
// quenzil-capture (and, when asked, with wget as a baseline), open each stored copy from disk
// with every network request blocked, and print what loaded, what failed and what still asks
// for the network. Started by run-corpus, which fetches the packages and serves them.
// Beside that: the program's own offline check (its log line) against what Chromium measured from
// the same copy, and, when the program can serve a capture (--preview), the copy loaded through
// that local preview against the live page, with a screenshot difference.
//
// node corpus.mjs --site-dir DIR --pages FILE --work DIR --capture BIN
//                 [--flags "EXTRA FLAGS"] [--wget] [--no-check] [--only NAME,NAME] [--details]
//                 [--preview-with BIN]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const require = createRequire(import.meta.url);
const here = path.dirname(fileURLToPath(import.meta.url));
const { chromium } = require(path.join(here, '.cache/node_modules/playwright-core'));

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  // No name outside loopback resolves, whatever a page asks for.
  '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];
// A dead proxy on loopback: anything that slips past request interception goes nowhere.
const DEAD_PROXY = 'http://127.0.0.1:9';
// Every child that could open a connection gets the dead proxy too (libcurl and wget read these).
const CHILD_ENV_PROXY = {
  http_proxy: DEAD_PROXY, https_proxy: DEAD_PROXY, HTTPS_PROXY: DEAD_PROXY,
  ftp_proxy: DEAD_PROXY, all_proxy: DEAD_PROXY, ALL_PROXY: DEAD_PROXY,
  no_proxy: '127.0.0.1,localhost', NO_PROXY: '127.0.0.1,localhost',
};

const LOAD_TIMEOUT_MS = 30000;
const QUIET_TIMEOUT_MS = 8000;
const SETTLE_MS = 1000;
// A page whose script never yields would hold page.evaluate for ever: every load ends by then.
const PAGE_DEADLINE_MS = 90000;
const CAPTURE_TIMEOUT_MS = 300000;
const PREVIEW_START_MS = 20000;
const MAX_LISTED = 25;
// Screenshots of the live page, the copy from disk and the preview: the same viewport, the page
// scrolled back to the top after the load; pixelmatch counts a pixel as different when its YIQ
// colour distance exceeds this share of the largest (anti-aliased pixels not counted).
const VIEWPORT = { width: 1280, height: 800 };
const PIXEL_THRESHOLD = 0.1;

function parseArgs(argv) {
  const opts = { flags: '', wget: false, only: null, details: false, check: true };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => argv[++i];
    if (a === '--site-dir') opts.siteDir = next();
    else if (a === '--pages') opts.pages = next();
    else if (a === '--work') opts.work = next();
    else if (a === '--capture') opts.capture = next();
    else if (a === '--flags') opts.flags = next();
    else if (a === '--preview-with') opts.previewWith = next();
    else if (a === '--wget') opts.wget = true;
    else if (a === '--no-check') opts.check = false;
    else if (a === '--only') opts.only = next().split(',');
    else if (a === '--details') opts.details = true;
    else throw new Error(`unknown argument ${a}`);
  }
  for (const k of ['siteDir', 'pages', 'work', 'capture'])
    if (!opts[k]) throw new Error(`missing --${k.replace(/[A-Z]/g, c => '-' + c.toLowerCase())}`);
  return opts;
}

// Lines of "name packages page [root=DIR]": root= serves the page from that folder of the
// corpus (so its root-relative references resolve as on its own site); the page is relative to it.
export function readPages(file) {
  return fs.readFileSync(file, 'utf8').split('\n')
    .map(l => l.trim()).filter(l => l && !l.startsWith('#'))
    .map(l => {
      const [name, packages, page, ...rest] = l.split(/\s+/);
      const entry = { name, packages, page, root: '.' };
      for (const field of rest) {
        if (field.startsWith('root=')) entry.root = field.slice(5);
        else if (field.startsWith('link=')) continue;   // made by run-corpus when it unpacks
        else throw new Error(`pages: unknown field ${field} on ${name}`);
      }
      return entry;
    });
}

// ---------------------------------------------------------------- serving the corpus

// One python3 http.server per served root, on a free loopback port; stopped by close().
async function startServer(dir, logFile) {
  const log = fs.openSync(logFile, 'a');
  const child = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
    '--directory', dir], { stdio: ['ignore', 'pipe', log] });
  const port = await new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`http.server for ${dir} did not start`)), 10000);
    child.stdout.on('data', (d) => {
      seen += d;
      const m = /port (\d+)/.exec(seen);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`http.server exited ${code}`)); });
  });
  child.stdout.resume();
  return { url: `http://127.0.0.1:${port}/`, dir, close: () => child.kill() };
}


// ---------------------------------------------------------------- loading a page in Chromium

function isLoopback(u) {
  return u.hostname === '127.0.0.1' || u.hostname === 'localhost' || u.hostname === '[::1]';
}

// Resolves to what `work` resolved to, or to `fallback` once `ms` have passed.
function withDeadline(work, ms, fallback) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(fallback), ms); });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

// What one load asked for: every request but data:/blob:, with its outcome.
//   mode 'live':    the served page; requests to 127.0.0.1 go through, others are blocked
//   mode 'disk':    a stored copy from file://; only file: requests go through
//   mode 'preview': a copy served by quenzil-capture --preview; only its origin goes through
// Service workers run on served pages (a page may wait for its worker before it renders) and
// cannot on file://. `shot` names a PNG for a screenshot of the top of the page once it is quiet.
async function loadPage(browser, url, { mode, copyRoot, shot }) {
  const online = mode !== 'disk';
  const origin = mode === 'preview' ? new URL(url).origin : null;
  const context = await browser.newContext({
    serviceWorkers: online ? 'allow' : 'block', viewport: VIEWPORT });
  const requests = new Map();   // Request -> record
  const errors = [];            // console errors and uncaught exceptions of the page
  const note = (req) => {
    const u = req.url();
    if (/^(data|blob|about|chrome|chrome-extension|devtools):/.test(u)) return null;
    if (!requests.has(req)) {
      let mainNavigation = false;
      try { mainNavigation = req.isNavigationRequest() && !req.frame().parentFrame(); } catch { }
      requests.set(req, { url: u, type: req.resourceType(), outcome: 'pending', mainNavigation });
    }
    return requests.get(req);
  };
  const allowed = (u) => {
    if (u.protocol === 'file:') return mode === 'disk';
    if (!/^https?:$/.test(u.protocol)) return false;
    if (mode === 'live') return isLoopback(u);
    return mode === 'preview' && u.origin === origin;
  };
  await context.route('**/*', (route) => {
    let u;
    try { u = new URL(route.request().url()); } catch { return route.abort('blockedbyclient'); }
    return allowed(u) ? route.continue() : route.abort('blockedbyclient');
  });
  context.on('request', note);
  context.on('requestfinished', async (req) => {
    const rec = note(req); if (!rec) return;
    let status = 0;
    try { const resp = await req.response(); status = resp ? resp.status() : 0; } catch { }
    rec.status = status;
    rec.outcome = status >= 400 ? `HTTP ${status}` : 'ok';
  });
  context.on('requestfailed', (req) => {
    const rec = note(req); if (!rec) return;
    rec.outcome = (req.failure() && req.failure().errorText) || 'failed';
  });
  const visit = async () => {
    const page = await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text().slice(0, 300)); });
    page.on('pageerror', (e) => errors.push(`uncaught: ${String(e.message || e).slice(0, 300)}`));
    try {
      await page.goto(url, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
      await page.waitForLoadState('networkidle', { timeout: QUIET_TIMEOUT_MS }).catch(() => {});
      // Lazy images and fonts used further down load once the page has been scrolled through.
      await page.evaluate(() => window.scrollTo(0, document.body ? document.body.scrollHeight : 0))
        .catch(() => {});
      await page.waitForTimeout(SETTLE_MS);
      await page.waitForLoadState('networkidle', { timeout: QUIET_TIMEOUT_MS }).catch(() => {});
      if (shot) {
        await page.evaluate(() => window.scrollTo(0, 0)).catch(() => {});
        await page.waitForTimeout(SETTLE_MS);
        await page.screenshot({ path: shot, timeout: 15000, animations: 'disabled' })
          .catch((e) => errors.push(`screenshot: ${String(e.message || e).split('\n')[0]}`));
      }
      return null;
    } catch (e) {
      return String(e.message || e).split('\n')[0];
    }
  };
  const loadError = await withDeadline(visit(), PAGE_DEADLINE_MS,
    `gave up after ${PAGE_DEADLINE_MS / 1000} s`);
  await withDeadline(context.close().catch(() => {}), 15000, null);
  const summary = summarise([...requests.values()], { mode, copyRoot, loadError, origin });
  summary.errors = errors;
  if (shot && fs.existsSync(shot)) summary.shot = shot;
  return summary;
}

function classify(rec, { mode, copyRoot, origin }) {
  let u;
  try { u = new URL(rec.url); } catch { return 'other'; }
  if (u.protocol === 'file:') {
    if (mode !== 'disk') return 'external';
    if (copyRoot && !decodeURIComponent(u.pathname).startsWith(copyRoot)) return 'outside';
    return rec.outcome === 'ok' ? 'disk-ok' : 'disk-fail';
  }
  if (/^(https?|wss?):$/.test(u.protocol)) {
    if (mode === 'live' && isLoopback(u) || mode === 'preview' && u.origin === origin)
      return rec.outcome === 'ok' ? 'served-ok' : 'served-fail';
    if (mode !== 'disk') return 'external';
    return isLoopback(u) ? 'net-loopback' : 'net-external';
  }
  return 'other';
}

function summarise(records, ctx) {
  const groups = {};
  for (const r of records) {
    const kind = classify(r, ctx);
    (groups[kind] ||= []).push(r);
  }
  const count = k => (groups[k] || []).length;
  const online = ctx.mode !== 'disk';
  return {
    loadError: ctx.loadError, groups,
    ok: count(online ? 'served-ok' : 'disk-ok'),
    fail: count(online ? 'served-fail' : 'disk-fail'),
    outside: count('outside'),
    network: online ? count('external') : count('net-loopback') + count('net-external'),
    netLoopback: count('net-loopback'),
    total: records.length,
    distinct: distinctCounts(records, ctx),
  };
}

// A load's requests counted the way the program's offline check counts a pass: the page's own
// navigation left out (iframes count), every address once (its fragment dropped, its query kept),
// data:/blob:/about: not at all (note() never records them). An address of the pass's own kind
// (a file:// address inside the copy folder from disk; the preview's origin through the preview)
// is loaded when any request for it loaded, else failed; a file:// address outside the copy folder
// (a root-relative path from disk) is failed, whatever is on the disk there. Every other address
// is one "still points at the network". A worker or fetch that Chromium's file:// rules refuse
// before any request is made never reaches the request list, and the program does not count it
// either. Keeps the addresses, so a mismatch with the program's failure lines can be named.
function distinctCounts(records, { mode, copyRoot, origin }) {
  const files = new Map();   // address -> loaded at least once
  const network = new Set();
  for (const r of records) {
    if (r.mainNavigation) continue;
    let u;
    try { u = new URL(r.url); } catch { continue; }
    u.hash = '';
    const key = u.href;
    // A served page may not load a file:// address at all: Chromium refuses it before any
    // request ("Not allowed to load local resource"), and the program's preview pass does not
    // count it either.
    if (mode !== 'disk' && u.protocol === 'file:') continue;
    const ours = mode === 'disk' ? u.protocol === 'file:' : u.origin === origin;
    if (!ours) { network.add(key); continue; }
    const outside = mode === 'disk' && copyRoot
      && !decodeURIComponent(u.pathname).startsWith(copyRoot + path.sep);
    files.set(key, files.get(key) || (!outside && r.outcome === 'ok'));
  }
  const failed = [...files].filter(([, ok]) => !ok).map(([k]) => k);
  return { ok: files.size - failed.length, fail: failed.length, network: network.size,
    failed, networkList: [...network] };
}

// ---------------------------------------------------------------- capturing

function runQuenzil(opts, pageUrl, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const home = path.join(dir, 'home');
  fs.mkdirSync(home, { recursive: true });
  const saveRoot = path.join(dir, 'copy');
  const extra = opts.flags.split(/\s+/).filter(Boolean);
  if (opts.checkOfflineFlag && !opts.check) extra.push('--no-check-offline');
  const args = [pageUrl, '--save-root', saveRoot, ...extra];
  fs.mkdirSync(path.join(home, 'tmp'), { recursive: true });
  const started = Date.now();
  // A fresh home and data folder: the capture runs with the default settings every time.
  const r = spawnSync(opts.capture, args, {
    env: { ...process.env, ...CHILD_ENV_PROXY, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
      TMPDIR: path.join(home, 'tmp'), QT_QPA_PLATFORM: 'offscreen' },
    encoding: 'utf8', timeout: CAPTURE_TIMEOUT_MS, maxBuffer: 256 << 20,
  });
  const seconds = (Date.now() - started) / 1000;
  fs.writeFileSync(path.join(dir, 'capture.log'), (r.stdout || '') + (r.stderr || ''));
  const lines = (r.stdout || '').split('\n');
  const check = parseCheckLines(lines);
  let stored = null;
  const saved = [];      // { url, file } from the log's download / save line pairs
  let lastUrl = null;
  for (const line of lines) {
    let m;
    if ((m = /您要求下载的网页已被保存在\s*(.+?)\s*$/.exec(line))) stored = m[1];
    else if ((m = /下载 (\S+) 成功/.exec(line))) lastUrl = m[1];
    else if ((m = /保存为 (.+?)\s*$/.exec(line)) && lastUrl) { saved.push({ url: lastUrl, file: m[1] }); lastUrl = null; }
  }
  const summary = lines.filter(l => /文件总大小/.test(l)).pop() || '';
  const folder = stored ? captureFolderOf(stored, saveRoot) : null;
  return { exit: r.status, signal: r.signal, seconds, stored, folder, saved, summary,
    errors: (/错误数:(\d+)/.exec(summary) || [])[1], check };
}

// The log's check lines: "离线检查: 本地加载 N 个文件, 失败 M 个, 仍指向网络 K 个" (the copy opened
// from disk) and "本地预览检查: 加载 N 个文件, 失败 M 个, 仍指向网络 K 个" (through the local
// preview), each with the address lines the program writes after it (the first word of each is
// the verdict, e.g. 失败 or 仍指向网络; a cause may follow).
export function parseCheckLines(lines) {
  const out = { disk: null, preview: null };
  let current = null;
  for (const raw of lines) {
    const line = raw.replace(/^【[^】]*】/, '');
    let m;
    if ((m = /离线检查: 本地加载 (\d+) 个文件, 失败 (\d+) 个, 仍指向网络 (\d+) 个/.exec(line)))
      current = out.disk = { ok: +m[1], fail: +m[2], network: +m[3], lines: [] };
    else if ((m = /本地预览检查: 加载 (\d+) 个文件, 失败 (\d+) 个, 仍指向网络 (\d+) 个/.exec(line)))
      current = out.preview = { ok: +m[1], fail: +m[2], network: +m[3], lines: [] };
    else if (current && /^(失败|仍指向网络|另有|\S+\s+(file|https?|wss?):)|提前结束/.test(line.trim()))
      current.lines.push(line.trim());
    else current = null;
  }
  return out;
}

// Serves the stored page with `quenzil-capture --preview PAGE`, which prints
// "本地预览: http://127.0.0.1:PORT/..." and serves until SIGINT. Resolves to { url, stop } or to
// { error } when no address came within PREVIEW_START_MS; stop() interrupts it, then kills it
// when it does not end within 5 s.
function startPreview(opts, storedPage, dir) {
  const home = path.join(dir, 'preview-home');
  fs.mkdirSync(path.join(home, 'tmp'), { recursive: true });
  const log = path.join(dir, 'preview.log');
  const child = spawn(opts.previewWith || opts.capture, ['--preview', storedPage], {
    env: { ...process.env, ...CHILD_ENV_PROXY, HOME: home, XDG_DATA_HOME: path.join(home, 'data'),
      TMPDIR: path.join(home, 'tmp'), QT_QPA_PLATFORM: 'offscreen' },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,   // its own process group: whatever it started ends with it
  });
  let seen = '';
  const keep = (d) => { seen += d; if (seen.length > (1 << 20)) seen = seen.slice(-(1 << 19)); };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  const ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGINT');
    const how = await withDeadline(ended, 5000, null);
    if (!how) { child.kill('SIGKILL'); await ended; }
    try { process.kill(-child.pid, 'SIGKILL'); } catch { }   // anything left in its group
    fs.writeFileSync(log, seen);
    return how;
  };
  return new Promise((resolve) => {
    const timer = setTimeout(async () => {
      await stop();
      resolve({ error: `no preview address within ${PREVIEW_START_MS / 1000} s` });
    }, PREVIEW_START_MS);
    const look = () => {
      const m = /本地预览:\s*(http:\/\/127\.0\.0\.1:\d+\/\S*)/.exec(seen);
      if (m) { clearTimeout(timer); resolve({ url: m[1], stop }); }
    };
    child.stdout.on('data', look);
    ended.then(({ code, signal }) => {
      if (seen && /本地预览:/.test(seen)) return;
      clearTimeout(timer);
      fs.writeFileSync(log, seen);
      resolve({ error: `--preview ended (${signal || code}) before it printed an address` });
    });
  });
}

function captureFolderOf(storedPage, saveRoot) {
  const rel = path.relative(saveRoot, storedPage).split(path.sep);
  return path.join(saveRoot, rel[0]);
}

function runWget(pageUrl, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const started = Date.now();
  // wget sometimes reads an empty answer ("No data received") on a connection it reuses with
  // python's http.server, and then loses the file: a new connection per file avoids that.
  const r = spawnSync('wget', ['-p', '-k', '-E', '-nv', '-e', 'robots=off', '--tries=1',
    '--no-http-keep-alive',
    '--timeout=20', '-P', path.join(dir, 'copy'), pageUrl], {
    env: { ...process.env, ...CHILD_ENV_PROXY }, encoding: 'utf8', timeout: CAPTURE_TIMEOUT_MS,
    maxBuffer: 64 << 20,
  });
  const seconds = (Date.now() - started) / 1000;
  const out = (r.stdout || '') + (r.stderr || '');
  fs.writeFileSync(path.join(dir, 'wget.log'), out);
  const m = / -> "([^"]+)"/.exec(out);
  const stored = m ? path.resolve(m[1]) : null;
  return { exit: r.status, seconds, stored, folder: path.join(dir, 'copy') };
}

// ---------------------------------------------------------------- stored error pages

const SUFFIX_KIND = {
  png: 'image', jpg: 'image', jpeg: 'image', gif: 'image', webp: 'image', ico: 'image',
  bmp: 'image', avif: 'image', svg: 'svg', woff: 'font', woff2: 'font', ttf: 'font', otf: 'font',
  eot: 'font', css: 'text', js: 'text', json: 'text', mjs: 'text', map: 'text', txt: 'text',
  html: 'html', htm: 'html', xhtml: 'html',
};

function sniff(buf) {
  const head = buf.subarray(0, 512);
  const text = head.toString('latin1').replace(/^\uFEFF|^\xEF\xBB\xBF/, '').trimStart().toLowerCase();
  if (head.length === 0) return 'empty';
  if (head[0] === 0x89 && text.startsWith('\x89png')) return 'image';
  if (head[0] === 0xff && head[1] === 0xd8) return 'image';
  if (text.startsWith('gif8')) return 'image';
  if (text.startsWith('riff') && head.subarray(8, 12).toString('latin1') === 'WEBP') return 'image';
  if (head.readUInt32BE(0) === 0x00000100) return 'image';
  if (text.startsWith('wof')) return 'font';
  if (head.readUInt32BE(0) === 0x00010000 || text.startsWith('otto') || text.startsWith('true')) return 'font';
  if (head.length > 35 && head[34] === 0x4c && head[35] === 0x50) return 'font';   // EOT
  if (/^<svg|^<\?xml[^>]*>\s*(<!--[\s\S]*?-->\s*)*(<!doctype svg[^>]*>\s*)?<svg/.test(text)) return 'svg';
  if (/^(<!doctype html|<html|<head|<body|<title)/.test(text)) return 'html';
  return 'text';
}

// A stored file is an error page when its address was never a file on the corpus server (the
// server's "not found" page was kept), or when a name that promises an image, font, style or
// script holds an HTML document.
function findErrorPages(saved, siteUrl, siteDir) {
  const found = [];
  for (const { url, file } of saved) {
    let body;
    try { body = fs.readFileSync(file); } catch { continue; }
    const suffix = path.extname(file).slice(1).toLowerCase();
    const expected = SUFFIX_KIND[suffix];
    const actual = sniff(body);
    let reason = null;
    if (url.startsWith(siteUrl)) {
      const rel = decodeURIComponent(new URL(url).pathname).replace(/^\/+/, '');
      const original = path.join(siteDir, rel);
      const exists = fs.existsSync(original) && fs.statSync(original).isFile();
      const index = fs.existsSync(path.join(original, 'index.html'));
      if (!exists && !index) reason = 'not on the server (its 404 page was stored)';
    }
    if (!reason && expected && expected !== 'html' && expected !== 'text' && actual === 'html')
      reason = `.${suffix} holds an HTML document`;
    if (reason) found.push({ url, file, reason });
  }
  return found;
}

function walkFiles(dir) {
  const out = [];
  const stack = [dir];
  while (stack.length) {
    const d = stack.pop();
    let entries;
    try { entries = fs.readdirSync(d, { withFileTypes: true }); } catch { continue; }
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) stack.push(p); else if (e.isFile()) out.push(p);
    }
  }
  return out;
}

// wget keeps no bodies of failed transfers, but a stored file can still be sniffed.
function sniffFolder(folder) {
  const found = [];
  for (const file of walkFiles(folder)) {
    const suffix = path.extname(file).slice(1).toLowerCase();
    const expected = SUFFIX_KIND[suffix];
    if (!expected || expected === 'html' || expected === 'text') continue;
    if (sniff(fs.readFileSync(file)) === 'html')
      found.push({ url: '', file, reason: `.${suffix} holds an HTML document` });
  }
  return found;
}

// ---------------------------------------------------------------- live page against copy

// The files the live page loaded from its server, as paths relative to the page's folder, that
// another load (the copy from disk: group disk-ok; the preview: group served-ok) did not load at
// the same relative path. `loadedUrl` is the address that load opened the page at.
function missingFrom(live, pageUrl, load, loadedUrl, group) {
  if (!load || !loadedUrl) return [];
  const liveBase = new URL('.', pageUrl);
  const copyBase = new URL('.', loadedUrl);
  const relative = (u, base) => {
    const url = new URL(u); url.hash = '';
    return path.posix.relative(decodeURIComponent(base.pathname), decodeURIComponent(url.pathname))
      + url.search;
  };
  const fromCopy = new Set((load.groups[group] || []).map(r => relative(r.url, copyBase)));
  const fromLive = new Set((live.groups['served-ok'] || []).map(r => relative(r.url, liveBase)));
  return [...fromLive].filter(rel => !fromCopy.has(rel) && !fromCopy.has(rel.replace(/\?.*$/, '')));
}

function missingFromCopy(live, pageUrl, copyLoad, storedPage) {
  return missingFrom(live, pageUrl, copyLoad, storedPage && pathToFileURL(storedPage).href, 'disk-ok');
}

// ---------------------------------------------------------------- screenshots

let pixelTools = null;
async function loadPixelTools() {
  if (!pixelTools) {
    const { PNG } = require(path.join(here, '.cache/node_modules/pngjs'));
    const pixelmatch = (await import(pathToFileURL(
      path.join(here, '.cache/node_modules/pixelmatch/index.js')).href)).default;
    pixelTools = { PNG, pixelmatch };
  }
  return pixelTools;
}

// The pixels of a screenshot that are not its background (its most common colour): on a page that
// is mostly white, the differing pixels as a share of these say more than a share of the viewport.
function contentPixels(png) {
  const counts = new Map();
  for (let i = 0; i < png.data.length; i += 4) {
    const colour = (png.data[i] << 16) | (png.data[i + 1] << 8) | png.data[i + 2];
    counts.set(colour, (counts.get(colour) || 0) + 1);
  }
  const background = Math.max(...counts.values());
  return png.width * png.height - background;
}

// How far two screenshots of the same viewport differ: { viewport, content }, the differing pixels
// in % of the viewport and of the first screenshot's content pixels, with a picture of the
// difference beside them; null when either is missing or they differ in size.
async function pixelDifference(a, b, diffFile) {
  if (!a || !b) return null;
  try {
    const { PNG, pixelmatch } = await loadPixelTools();
    const one = PNG.sync.read(fs.readFileSync(a));
    const two = PNG.sync.read(fs.readFileSync(b));
    if (one.width !== two.width || one.height !== two.height) return null;
    const diff = new PNG({ width: one.width, height: one.height });
    const differing = pixelmatch(one.data, two.data, diff.data, one.width, one.height,
      { threshold: PIXEL_THRESHOLD });
    fs.writeFileSync(diffFile, PNG.sync.write(diff));
    return {
      viewport: (100 * differing) / (one.width * one.height),
      content: (100 * differing) / Math.max(1, contentPixels(one)),
    };
  } catch (e) {
    process.stderr.write(`[corpus] pixel compare ${a} ${b}: ${e.message}\n`);
    return null;
  }
}

// ---------------------------------------------------------------- the report

function pad(s, n) { s = String(s); return s.length >= n ? s : s + ' '.repeat(n - s.length); }
function lpad(s, n) { s = String(s); return s.length >= n ? s : ' '.repeat(n - s.length) + s; }

function tableRow(cells, widths) {
  return cells.map((c, i) => (i === 0 ? pad(c, widths[i]) : lpad(c, widths[i]))).join('  ');
}

function printTable(results, withWget) {
  const columns = [
    ['page', r => r.name],
    ['live ok', r => r.live.ok], ['fail', r => r.live.fail], ['ext', r => r.live.network],
    ['Q files', r => r.quenzil.files], ['Q secs', r => r.quenzil.seconds, 1],
    ['disk ok', r => r.quenzilLoad?.ok], ['fail', r => r.quenzilLoad?.fail],
    ['net', r => r.quenzilLoad?.network], ['outside', r => r.quenzilLoad?.outside],
    ['errpage', r => r.errorPages.length], ['missing', r => r.missing.quenzil.length],
  ];
  if (withWget) columns.push(
    ['W files', r => r.wget.files], ['W secs', r => r.wget.seconds, 1],
    ['disk ok', r => r.wgetLoad?.ok], ['fail', r => r.wgetLoad?.fail],
    ['net', r => r.wgetLoad?.network], ['outside', r => r.wgetLoad?.outside],
    ['errpage', r => r.wget.errorPages.length], ['missing', r => r.missing.wget.length]);
  const widths = columns.map(([h], i) => (i === 0 ? 17 : Math.max(h.length, 6)));
  const show = (v, digits) => (v === undefined || v === null ? '-' : digits ? v.toFixed(digits) : v);
  const rule = widths.map(w => '-'.repeat(w)).join('  ');
  console.log('');
  console.log(pad('', widths[0]) + '  ' + pad('live page (served)', 22) + pad('quenzil copy (opened from disk)', 58)
    + (withWget ? 'wget -p -k -E copy' : ''));
  console.log(tableRow(columns.map(([h]) => h), widths));
  console.log(rule);
  const totals = columns.map(() => 0);
  for (const r of results) {
    const values = columns.map(([, get]) => get(r));
    values.forEach((v, i) => { if (i && typeof v === 'number') totals[i] += v; });
    console.log(tableRow(values.map((v, i) => show(v, columns[i][2])), widths));
  }
  console.log(rule);
  console.log(tableRow(['total', ...totals.slice(1).map((t, i) => show(t, columns[i + 1][2]))], widths));
  console.log(`
live ok/fail: requests of the served page to 127.0.0.1 that loaded / failed (4xx, refused);
ext: requests to other hosts (blocked). Q files: files quenzil-capture stored, page included;
disk ok/fail: file:// requests into the copy that loaded / failed; net: requests that still go to
http(s)/ws (blocked); outside: file:// requests outside the copy folder; errpage: stored files
that hold an error page instead of the material; missing: files the live page loaded from
127.0.0.1 that the copy did not load from the same place relative to the page. W: the same for
wget -p -k -E.`);
}

// The program's offline check against Chromium, pass by pass. ck: the log's line for the copy
// opened from disk; cr: Chromium's requests into the same copy counted by the check's rule
// (distinctCounts); "=" says whether the loaded and failed figures agree. 2nd / pv: the same for
// the pass through the local preview (the log's second line; Chromium through --preview).
// raw: the disk ok / fail of the first table.
function printCheckTable(results) {
  const columns = [
    ['page', r => r.name],
    ['ck ok', r => r.quenzil.check.disk?.ok], ['ck fail', r => r.quenzil.check.disk?.fail],
    ['ck net', r => r.quenzil.check.disk?.network],
    ['cr ok', r => r.quenzilLoad?.distinct.ok], ['cr fail', r => r.quenzilLoad?.distinct.fail],
    ['cr net', r => r.quenzilLoad?.distinct.network],
    ['=', r => checkAgrees(r.quenzil.check.disk, r.quenzilLoad)],
    ['2nd ok', r => r.quenzil.check.preview?.ok], ['2nd fail', r => r.quenzil.check.preview?.fail],
    ['2nd net', r => r.quenzil.check.preview?.network],
    ['cp ok', r => r.previewLoad?.distinct.ok], ['cp fail', r => r.previewLoad?.distinct.fail],
    ['cp net', r => r.previewLoad?.distinct.network],
    ['= ', r => checkAgrees(r.quenzil.check.preview, r.previewLoad)],
    ['raw ok', r => r.quenzilLoad?.ok], ['raw fail', r => r.quenzilLoad?.fail],
    ['js err', r => r.quenzilLoad?.errors.length],
  ];
  printColumns(results, columns,
    pad('', 17) + '  ' + pad("the program's check, disk", 26) + pad('chromium from disk', 34)
    + pad('check via preview', 26) + pad('chromium via preview', 34) + 'chromium raw');
  console.log(`
ck ok/fail/net: the capture log's "离线检查: 本地加载 N 个文件, 失败 M 个, 仍指向网络 K 个";
cr ok/fail/net: Chromium's requests into the same copy (network blocked) counted as that check
counts: the page's own navigation left out (iframes counted), each address once (fragment
dropped, query kept), data:, blob:, about: left out, an address loaded when any request for it
loaded, a file:// address outside the copy folder failed; net: distinct addresses of any other
scheme. 2nd ok/fail/net: the log's "本地预览检查: 加载 N 个文件, 失败 M 个, 仍指向网络 K 个";
cp ok/fail/net: Chromium through quenzil-capture --preview, the same rule with the preview's
origin in place of the copy folder. "=": yes when ok and fail agree. raw ok/fail: the first
table's disk ok/fail (every request, duplicates and the page itself included). js err: console
errors and uncaught exceptions of the copy opened from disk.`);
}

function checkAgrees(ck, load) {
  const cr = load?.distinct;
  if (!ck || !cr) return undefined;
  return ck.ok === cr.ok && ck.fail === cr.fail ? 'yes' : 'no';
}

// The addresses one pass's failure lines name ("失败 ADDRESS (CAUSE)"), spelled as Chromium does.
// The program's preview pass and Chromium's ran on different ports, so a loopback address is
// compared by its path and query.
function checkFailures(check) {
  const out = new Map();   // address -> the program's line
  for (const line of check?.lines || []) {
    const m = /^失败\s+(\S+)/.exec(line);
    if (m) out.set(comparable(m[1]), line);
  }
  return out;
}

function comparable(address) {
  try {
    const u = new URL(address);
    u.hash = '';
    return isLoopback(u) && /^https?:$/.test(u.protocol) ? u.pathname + u.search : u.href;
  } catch {
    return address;
  }
}

// Where the program's failures and Chromium's differ, address by address.
function printCheckDifference(title, check, load) {
  if (!check || !load) return;
  const ours = checkFailures(check);
  const chromiumFailed = new Set(load.distinct.failed.map(comparable));
  const onlyProgram = [...ours.keys()].filter(k => !chromiumFailed.has(k));
  const onlyChromium = [...chromiumFailed].filter(k => !ours.has(k));
  if (!onlyProgram.length && !onlyChromium.length) return;
  console.log(`   ${title}: failures that differ`);
  for (const k of onlyProgram.slice(0, MAX_LISTED)) {
    const recs = [...(Object.values(load.groups).flat())].filter(r => comparable(r.url) === k);
    const seen = recs.length ? recs.map(r => r.outcome).join(', ') : 'never requested';
    console.log(`     program only: ${ours.get(k).slice(0, 200)}  [chromium: ${seen}]`);
  }
  for (const k of onlyChromium.slice(0, MAX_LISTED)) {
    const recs = [...(Object.values(load.groups).flat())].filter(r => comparable(r.url) === k);
    console.log(`     chromium only: ${k}  [${recs.map(r => r.type + ' ' + r.outcome).join(', ')}]`);
  }
}

// The copy served by the program's local preview against the live page.
function printPreviewTable(results) {
  const pct = v => (v === null || v === undefined ? undefined : Number(v.toFixed(2)));
  const columns = [
    ['page', r => r.name],
    ['pv ok', r => r.previewLoad?.ok], ['pv fail', r => r.previewLoad?.fail],
    ['pv ext', r => r.previewLoad?.network], ['missing', r => r.previewLoad ? r.missing.preview.length : undefined],
    ['js err', r => r.previewLoad?.errors.length],
    ['px% pv', r => pct(r.pixels.preview?.viewport)], ['ink% pv', r => pct(r.pixels.preview?.content)],
    ['px% disk', r => pct(r.pixels.disk?.viewport)], ['ink% disk', r => pct(r.pixels.disk?.content)],
    ['live err', r => r.live.errors.length],
  ];
  printColumns(results, columns,
    pad('', 17) + '  ' + pad('quenzil-capture --preview (against the live page)', 58) + 'disk');
  console.log(`
pv ok/fail: requests of the previewed copy to the preview's address that loaded / failed;
pv ext: requests elsewhere (blocked); missing: files the live page loaded that the preview did not
load at the same path relative to the page; js err: console errors and uncaught exceptions of the
preview (live err: of the live page). px% pv / px% disk: share of the ${VIEWPORT.width}x${VIEWPORT.height}
viewport's pixels that differ between a screenshot of the live page and one of the preview / of the
copy opened from disk (pixelmatch, threshold ${PIXEL_THRESHOLD}, anti-aliased pixels not counted;
each page scrolled to the top after the load has gone quiet); ink%: the same differing pixels in %
of the live screenshot's content pixels (those not of its most common colour), since most pages
are largely background. Blank: no --preview in this quenzil-capture, or no stored page.`);
}

function printColumns(results, columns, heading) {
  const widths = columns.map(([h], i) => (i === 0 ? 17 : Math.max(h.length, 5)));
  const show = v => (v === undefined || v === null ? '-' : v);
  console.log('');
  console.log(heading);
  console.log(tableRow(columns.map(([h]) => h), widths));
  const rule = widths.map(w => '-'.repeat(w)).join('  ');
  console.log(rule);
  for (const r of results) console.log(tableRow(columns.map(([, get]) => show(get(r))), widths));
  console.log(rule);
}

function shorten(url, base) {
  if (!url) return url;
  if (base && url.startsWith(base)) return url.slice(base.length);
  return url.length > 140 ? url.slice(0, 137) + '...' : url;
}

function printDetails(r, opts) {
  console.log(`\n== ${r.name}  ${r.url}`);
  if (r.quenzil.exit !== 0) console.log(`   quenzil-capture exit ${r.quenzil.exit} ${r.quenzil.signal || ''}`);
  console.log(`   ${r.quenzil.summary.replace(/^【[^】]*】/, '')}  stored: ${r.quenzil.stored || '(no page)'}`);
  const q = r.quenzilLoad;
  if (!q) return;
  if (q.loadError) console.log(`   load error: ${q.loadError}`);
  const base = r.quenzil.stored ? pathToFileURL(path.dirname(r.quenzil.stored)).href + '/' : '';
  const list = (title, recs, withOutcome) => {
    if (!recs || !recs.length) return;
    console.log(`   ${title} (${recs.length}):`);
    for (const rec of recs.slice(0, MAX_LISTED))
      console.log(`     ${rec.type.padEnd(10)} ${shorten(rec.url, base)}${withOutcome ? '  [' + rec.outcome + ']' : ''}`);
    if (recs.length > MAX_LISTED) console.log(`     ... and ${recs.length - MAX_LISTED} more`);
  };
  if (r.missing.quenzil.length) {
    console.log(`   loaded by the live page, not from the copy (${r.missing.quenzil.length}):`);
    for (const m of r.missing.quenzil.slice(0, MAX_LISTED)) console.log(`     ${m}`);
  }
  list('failed from disk', q.groups['disk-fail'], true);
  list('still asks the network', [...(q.groups['net-loopback'] || []), ...(q.groups['net-external'] || [])]);
  list('outside the copy', q.groups['outside'], true);
  if (r.errorPages.length) {
    console.log(`   error pages stored as files (${r.errorPages.length}):`);
    for (const e of r.errorPages.slice(0, MAX_LISTED))
      console.log(`     ${shorten(e.url, r.siteUrl)} -> ${path.basename(e.file)}: ${e.reason}`);
  }
  const check = r.quenzil.check.disk;
  if (check && check.lines.length) {
    console.log(`   the program's check lists (${check.lines.length}):`);
    for (const l of check.lines.slice(0, MAX_LISTED)) console.log(`     ${l.slice(0, 200)}`);
  }
  printCheckDifference('check from disk', check, q);
  if (q.errors.length) {
    console.log(`   console errors from disk (${q.errors.length}):`);
    for (const e of q.errors.slice(0, 8)) console.log(`     ${e.slice(0, 200)}`);
  }
  if (r.preview?.error) console.log(`   preview: ${r.preview.error}`);
  const p = r.previewLoad;
  if (p) {
    console.log(`   preview at ${r.preview.url}${p.loadError ? '  load error: ' + p.loadError : ''}`);
    if (r.missing.preview.length) {
      console.log(`   loaded by the live page, not through the preview (${r.missing.preview.length}):`);
      for (const m of r.missing.preview.slice(0, MAX_LISTED)) console.log(`     ${m}`);
    }
    list('preview: failed', p.groups['served-fail'], true);
    const second = r.quenzil.check.preview;
    if (second && second.lines.length) {
      console.log(`   the program's preview check lists (${second.lines.length}):`);
      for (const l of second.lines.slice(0, MAX_LISTED)) console.log(`     ${l.slice(0, 200)}`);
    }
    printCheckDifference('check via preview', second, p);
    list('preview: elsewhere (blocked)', p.groups['external']);
  }
  if (opts.details) {
    list('live: failed on the server', r.live.groups['served-fail'], true);
    list('live: other hosts', r.live.groups['external']);
    if (r.wgetLoad) {
      if (r.missing.wget.length) console.log(`   wget: loaded live, not from the copy: ${r.missing.wget.join(' ')}`);
      list('wget: failed from disk', r.wgetLoad.groups['disk-fail'], true);
      list('wget: still asks the network', [...(r.wgetLoad.groups['net-loopback'] || []), ...(r.wgetLoad.groups['net-external'] || [])]);
    }
  }
}

// ---------------------------------------------------------------- main

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const help = spawnSync(opts.capture, ['--help'], { encoding: 'utf8' });
  const helpText = (help.stdout || '') + (help.stderr || '');
  opts.checkOfflineFlag = /--no-check-offline/.test(helpText);
  // --preview-with serves the copies with another quenzil-capture (e.g. an older program's
  // copies through a newer one's preview, when the older one cannot serve).
  const previewHelp = opts.previewWith
    ? (({ stdout, stderr }) => (stdout || '') + (stderr || ''))(
      spawnSync(opts.previewWith, ['--help'], { encoding: 'utf8' }))
    : helpText;
  opts.preview = /--preview/.test(previewHelp);
  let pages = readPages(opts.pages);
  if (opts.only) pages = pages.filter(p => opts.only.includes(p.name));
  const launch = (extra) => chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true, args: [...CHROMIUM_ARGS, ...extra],
  });
  // Live loads reach loopback only; copies are opened with even loopback sent to the dead proxy.
  const onlineBrowser = await launch([`--proxy-server=${DEAD_PROXY}`]);
  const offlineBrowser = await launch([`--proxy-server=${DEAD_PROXY}`, '--proxy-bypass-list=<-loopback>']);
  const results = [];
  const servers = new Map();   // served root -> server
  const started = Date.now();
  try {
    for (const p of pages) {
      const root = path.resolve(opts.siteDir, p.root);
      if (!servers.has(root)) servers.set(root, await startServer(root, path.join(opts.work, 'server.log')));
      const server = servers.get(root);
      const url = server.url + p.page;
      const dir = path.join(opts.work, p.name);
      fs.rmSync(dir, { recursive: true, force: true });
      process.stderr.write(`[corpus] ${p.name}: live load\n`);
      fs.mkdirSync(dir, { recursive: true });
      const live = await loadPage(onlineBrowser, url, { mode: 'live', shot: path.join(dir, 'live.png') });
      process.stderr.write(`[corpus] ${p.name}: quenzil-capture ${opts.flags}\n`);
      const quenzil = runQuenzil(opts, url, path.join(dir, 'quenzil'));
      quenzil.files = quenzil.folder
        ? walkFiles(quenzil.folder).filter(f => !/\/(软件日志|下载文件列表)\.txt$/.test(f)).length : 0;
      let quenzilLoad = null;
      if (quenzil.stored) {
        process.stderr.write(`[corpus] ${p.name}: open the copy from disk\n`);
        quenzilLoad = await loadPage(offlineBrowser, pathToFileURL(quenzil.stored).href,
          { mode: 'disk', copyRoot: quenzil.folder, shot: path.join(dir, 'disk.png') });
      }
      let preview = null, previewLoad = null;
      if (opts.preview && quenzil.stored) {
        process.stderr.write(`[corpus] ${p.name}: open the copy through --preview\n`);
        preview = await startPreview(opts, quenzil.stored, path.join(dir, 'quenzil'));
        if (preview.url) {
          previewLoad = await loadPage(onlineBrowser, preview.url,
            { mode: 'preview', shot: path.join(dir, 'preview.png') });
          const how = await preview.stop();
          preview.exit = how ? (how.signal || how.code) : 'killed';
          delete preview.stop;
        }
      }
      const pixels = {
        disk: await pixelDifference(live.shot, quenzilLoad?.shot, path.join(dir, 'diff-disk.png')),
        preview: await pixelDifference(live.shot, previewLoad?.shot, path.join(dir, 'diff-preview.png')),
      };
      const errorPages = findErrorPages(quenzil.saved, server.url, server.dir);
      let wget = null, wgetLoad = null;
      if (opts.wget) {
        process.stderr.write(`[corpus] ${p.name}: wget\n`);
        wget = runWget(url, path.join(dir, 'wget'));
        wget.files = walkFiles(wget.folder).length;
        wget.errorPages = sniffFolder(wget.folder);
        if (wget.stored) wgetLoad = await loadPage(offlineBrowser, pathToFileURL(wget.stored).href,
          { mode: 'disk', copyRoot: wget.folder });
      }
      const missing = {
        quenzil: missingFromCopy(live, url, quenzilLoad, quenzil.stored),
        wget: missingFromCopy(live, url, wgetLoad, wget && wget.stored),
        preview: missingFrom(live, url, previewLoad, preview && preview.url, 'served-ok'),
      };
      const result = { name: p.name, url, siteUrl: server.url, live, quenzil, quenzilLoad, errorPages,
        wget, wgetLoad, missing, preview, previewLoad, pixels };
      results.push(result);
    }
  } finally {
    for (const server of servers.values()) server.close();
    await onlineBrowser.close().catch(() => {});
    await offlineBrowser.close().catch(() => {});
  }
  printTable(results, opts.wget);
  printCheckTable(results);
  printPreviewTable(results);
  for (const r of results) printDetails(r, opts);
  const out = path.join(opts.work, 'results.json');
  fs.writeFileSync(out, JSON.stringify(results, (k, v) => (k === 'saved' ? undefined : v), 1));
  console.log(`\ncorpus: ${results.length} pages in ${((Date.now() - started) / 1000).toFixed(0)} s;`
    + ` copies and logs under ${opts.work}, figures in ${out}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
