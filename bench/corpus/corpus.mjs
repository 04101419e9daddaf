// Real-page check: for each corpus page, load it live (served on loopback), capture it with
// quenzil-capture (and, when asked, with wget as a baseline), open each stored copy from disk
// with every network request blocked, and print what loaded, what failed and what still asks
// for the network. Started by run-corpus, which fetches the packages and serves them.
//
// node corpus.mjs --site-dir DIR --pages FILE --work DIR --capture BIN
//                 [--flags "EXTRA FLAGS"] [--wget] [--only NAME,NAME] [--details]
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
const CAPTURE_TIMEOUT_MS = 300000;
const MAX_LISTED = 25;

function parseArgs(argv) {
  const opts = { flags: '', wget: false, only: null, details: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => argv[++i];
    if (a === '--site-dir') opts.siteDir = next();
    else if (a === '--pages') opts.pages = next();
    else if (a === '--work') opts.work = next();
    else if (a === '--capture') opts.capture = next();
    else if (a === '--flags') opts.flags = next();
    else if (a === '--wget') opts.wget = true;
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

// What one load asked for: every request but data:/blob:, with its outcome.
async function loadPage(browser, url, { online, copyRoot }) {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const requests = new Map();   // Request -> record
  const note = (req) => {
    const u = req.url();
    if (/^(data|blob|about|chrome|chrome-extension|devtools):/.test(u)) return null;
    if (!requests.has(req)) requests.set(req, { url: u, type: req.resourceType(), outcome: 'pending' });
    return requests.get(req);
  };
  await context.route('**/*', (route) => {
    const u = new URL(route.request().url());
    if (u.protocol === 'file:' || (online && isLoopback(u) && /^https?:$/.test(u.protocol)))
      return route.continue();
    return route.abort('blockedbyclient');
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
  const page = await context.newPage();
  let loadError = null;
  try {
    await page.goto(url, { waitUntil: 'load', timeout: LOAD_TIMEOUT_MS });
    await page.waitForLoadState('networkidle', { timeout: QUIET_TIMEOUT_MS }).catch(() => {});
    // Lazy images and fonts used further down load once the page has been scrolled through.
    await page.evaluate(() => window.scrollTo(0, document.body ? document.body.scrollHeight : 0))
      .catch(() => {});
    await page.waitForTimeout(SETTLE_MS);
    await page.waitForLoadState('networkidle', { timeout: QUIET_TIMEOUT_MS }).catch(() => {});
  } catch (e) {
    loadError = String(e.message || e).split('\n')[0];
  }
  await context.close();
  return summarise([...requests.values()], { online, copyRoot, loadError });
}

function classify(rec, { online, copyRoot }) {
  let u;
  try { u = new URL(rec.url); } catch { return 'other'; }
  if (u.protocol === 'file:') {
    if (!online && copyRoot && !decodeURIComponent(u.pathname).startsWith(copyRoot)) return 'outside';
    return rec.outcome === 'ok' ? 'disk-ok' : 'disk-fail';
  }
  if (/^(https?|wss?):$/.test(u.protocol)) {
    if (online) {
      if (!isLoopback(u)) return 'external';
      return rec.outcome === 'ok' ? 'served-ok' : 'served-fail';
    }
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
  return {
    loadError: ctx.loadError, groups,
    ok: count(ctx.online ? 'served-ok' : 'disk-ok'),
    fail: count(ctx.online ? 'served-fail' : 'disk-fail'),
    outside: count('outside'),
    network: ctx.online ? count('external') : count('net-loopback') + count('net-external'),
    netLoopback: count('net-loopback'),
    total: records.length,
  };
}

// ---------------------------------------------------------------- capturing

function runQuenzil(opts, pageUrl, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const home = path.join(dir, 'home');
  fs.mkdirSync(home, { recursive: true });
  const saveRoot = path.join(dir, 'copy');
  const extra = opts.flags.split(/\s+/).filter(Boolean);
  if (opts.checkOfflineFlag) extra.push('--no-check-offline');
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
    errors: (/错误数:(\d+)/.exec(summary) || [])[1] };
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
// the copy did not load from disk at the same relative path.
function missingFromCopy(live, pageUrl, copyLoad, storedPage) {
  if (!copyLoad || !storedPage) return [];
  const liveBase = new URL('.', pageUrl);
  const copyBase = new URL('.', pathToFileURL(storedPage));
  const relative = (u, base) => {
    const url = new URL(u); url.hash = '';
    return path.posix.relative(decodeURIComponent(base.pathname), decodeURIComponent(url.pathname))
      + url.search;
  };
  const fromCopy = new Set((copyLoad.groups['disk-ok'] || []).map(r => relative(r.url, copyBase)));
  const fromLive = new Set((live.groups['served-ok'] || []).map(r => relative(r.url, liveBase)));
  return [...fromLive].filter(rel => !fromCopy.has(rel) && !fromCopy.has(rel.replace(/\?.*$/, '')));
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
  opts.checkOfflineFlag = /--no-check-offline/.test((help.stdout || '') + (help.stderr || ''));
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
      const live = await loadPage(onlineBrowser, url, { online: true });
      process.stderr.write(`[corpus] ${p.name}: quenzil-capture ${opts.flags}\n`);
      const quenzil = runQuenzil(opts, url, path.join(dir, 'quenzil'));
      quenzil.files = quenzil.folder
        ? walkFiles(quenzil.folder).filter(f => !/\/(软件日志|下载文件列表)\.txt$/.test(f)).length : 0;
      let quenzilLoad = null;
      if (quenzil.stored) {
        process.stderr.write(`[corpus] ${p.name}: open the copy from disk\n`);
        quenzilLoad = await loadPage(offlineBrowser, pathToFileURL(quenzil.stored).href,
          { online: false, copyRoot: quenzil.folder });
      }
      const errorPages = findErrorPages(quenzil.saved, server.url, server.dir);
      let wget = null, wgetLoad = null;
      if (opts.wget) {
        process.stderr.write(`[corpus] ${p.name}: wget\n`);
        wget = runWget(url, path.join(dir, 'wget'));
        wget.files = walkFiles(wget.folder).length;
        wget.errorPages = sniffFolder(wget.folder);
        if (wget.stored) wgetLoad = await loadPage(offlineBrowser, pathToFileURL(wget.stored).href,
          { online: false, copyRoot: wget.folder });
      }
      const missing = {
        quenzil: missingFromCopy(live, url, quenzilLoad, quenzil.stored),
        wget: missingFromCopy(live, url, wgetLoad, wget && wget.stored),
      };
      const result = { name: p.name, url, siteUrl: server.url, live, quenzil, quenzilLoad, errorPages,
        wget, wgetLoad, missing };
      results.push(result);
    }
  } finally {
    for (const server of servers.values()) server.close();
    await onlineBrowser.close().catch(() => {});
    await offlineBrowser.close().catch(() => {});
  }
  printTable(results, opts.wget);
  for (const r of results) printDetails(r, opts);
  const out = path.join(opts.work, 'results.json');
  fs.writeFileSync(out, JSON.stringify(results, (k, v) => (k === 'saved' ? undefined : v), 1));
  console.log(`\ncorpus: ${results.length} pages in ${((Date.now() - started) / 1000).toFixed(0)} s;`
    + ` copies and logs under ${opts.work}, figures in ${out}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
