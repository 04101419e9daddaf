// A loopback HTTPS server speaking HTTP/2 (HTTP/1.1 for a client that offers nothing else)
// that plays a distant server the way quenzil-latency-bench's own server does for HTTP/1.1:
// each answer leaves one round trip after its request arrived. It serves a folder and counts
// what a client did with the connection: streams in flight at once, answers within any 25 ms,
// connections and requests. Node's own http2 module only, with the tests' self-signed pair.
//
//   node bench/h2_latency_server.mjs --root DIR [--rtt-ms 20] [--port 0] [--http1 yes]
//       [--cert tests/fixtures/tls/self-signed-cert.pem] [--key tests/fixtures/tls/self-signed-key.pem]
//
// With --http1 yes it speaks HTTP/1.1 over TLS only, as a server that offers no HTTP/2 does.
// Prints "listening https://127.0.0.1:PORT/" once ready. GET /.bench-tally answers (and
// restarts) the counts as one line of JSON; it is not counted itself.
import fs from 'node:fs';
import http2 from 'node:http2';
import https from 'node:https';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
const options = {
  root: '.',
  rttMs: 20,
  port: 0,
  http1: false,
  cert: path.join(here, '../tests/fixtures/tls/self-signed-cert.pem'),
  key: path.join(here, '../tests/fixtures/tls/self-signed-key.pem'),
};
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  const [flag, value] = [process.argv[i], process.argv[i + 1]];
  if (flag === '--root') options.root = value;
  else if (flag === '--rtt-ms') options.rttMs = Number(value);
  else if (flag === '--port') options.port = Number(value);
  else if (flag === '--cert') options.cert = value;
  else if (flag === '--key') options.key = value;
  else if (flag === '--http1') options.http1 = value === 'yes';
  else { console.error(`unknown option ${flag}`); process.exit(2); }
}
const root = path.resolve(options.root);

const kWindowMs = 25;
const fresh = () => ({ connections: 0, h2Sessions: 0, requests: 0, missing: 0, inFlight: 0,
                       maxInFlight: 0, answers: [] });
let tally = fresh();

// The most answers that left within any window of kWindowMs.
function busiestWindow(times) {
  let most = 0;
  for (let first = 0, last = 0; last < times.length; ++last) {
    while (times[last] - times[first] >= kWindowMs) ++first;
    most = Math.max(most, last - first + 1);
  }
  return most;
}

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript',
                '.png': 'image/png', '.gif': 'image/gif', '.jpg': 'image/jpeg',
                '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };

function fileFor(requestPath) {
  const clean = decodeURIComponent(requestPath.split('?')[0]);
  const file = path.resolve(root, '.' + clean);
  return file.startsWith(root + path.sep) ? file : null;
}

function answer(requestPath, respond) {
  if (requestPath === '/.bench-tally') {
    const { answers, ...counts } = tally;
    const body = JSON.stringify({ ...counts, answersIn25ms: busiestWindow(answers) });
    tally = fresh();
    respond(200, 'application/json', Buffer.from(body));
    return;
  }
  ++tally.requests;
  tally.maxInFlight = Math.max(tally.maxInFlight, ++tally.inFlight);
  setTimeout(() => {
    --tally.inFlight;
    tally.answers.push(performance.now());
    const file = fileFor(requestPath);
    let body = null;
    try { if (file) body = fs.readFileSync(file); } catch { body = null; }
    if (!body) { ++tally.missing; respond(404, 'text/plain', Buffer.from('missing')); return; }
    respond(200, types[path.extname(file)] || 'application/octet-stream', body);
  }, options.rttMs);
}

const tls = { cert: fs.readFileSync(options.cert), key: fs.readFileSync(options.key) };
const server = options.http1
  ? https.createServer(tls)
  : http2.createSecureServer({ ...tls, allowHTTP1: true, settings: { maxConcurrentStreams: 100 } });
server.on('secureConnection', () => ++tally.connections);
server.on('session', () => ++tally.h2Sessions);
server.on('request', (request, response) => {
  answer(request.url, (status, type, body) => {
    if (response.destroyed || response.writableEnded) return;
    response.writeHead(status, { 'content-type': type, 'content-length': body.length });
    response.end(body);
  });
});
server.listen(options.port, '127.0.0.1', () => {
  console.log(`listening https://127.0.0.1:${server.address().port}/`);
});
process.on('SIGTERM', () => process.exit(0));
process.on('SIGINT', () => process.exit(0));
