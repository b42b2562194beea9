// HTTP peer for the client tests whose faults nginx cannot script: body echo,
// slow answers, cut bodies, resets, malformed status lines, huge header
// blocks and a gzip bomb. Listens on 127.0.0.1 with an ephemeral port and
// prints "PORT <n>" once it is listening; ends on SIGTERM or when its
// standard input closes (the test that started it is gone).
'use strict';
const http = require('http');
const zlib = require('zlib');

let bomb = null;  // gzip of kBombBytes zero bytes, made on first request
const kBombBytes = 1 << 28;  // twice what the client keeps

function makeBomb() {
  if (bomb) return bomb;
  const zeros = Buffer.alloc(1 << 20);
  const parts = [];
  for (let i = 0; i < kBombBytes / zeros.length; i++) parts.push(zeros);
  // deflateSync on a list would need the whole input at once; feed in pieces.
  const gzip = zlib.createGzip({ level: 1 });
  const chunks = [];
  gzip.on('data', (d) => chunks.push(d));
  return new Promise((resolve) => {
    gzip.on('end', () => { bomb = Buffer.concat(chunks); resolve(bomb); });
    for (const part of parts) gzip.write(part);
    gzip.end();
  });
}

function raw(res, text) {
  // Writes straight to the socket: nothing of Node's own response goes out.
  res.socket.end(Buffer.from(text, 'latin1'));
}

const routes = {
  // Method, header lines exactly as received, and the body (base64).
  '/echo': (req, res, body) => {
    const payload = JSON.stringify({
      method: req.method,
      rawHeaders: req.rawHeaders,
      body: body.toString('base64'),
    });
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(req.method === 'HEAD' ? undefined : payload);
  },
  '/redirect-to-echo': (req, res) => {
    res.writeHead(302, { Location: '/echo', 'Content-Length': '0' });
    res.end();
  },
  '/slow': (req, res, body, query) => {
    const timer = setTimeout(() => {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('late');
    }, Number(query.get('ms') || 5000));
    req.socket.on('close', () => clearTimeout(timer));
  },
  '/cut-body': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': '1000' });
    res.write('x'.repeat(500));
    setTimeout(() => res.socket.destroy(), 50);
  },
  '/reset': (req, res) => {
    req.socket.resetAndDestroy ? req.socket.resetAndDestroy() : req.socket.destroy();
  },
  '/garbage-status': () => {},
  '/no-reason': (req, res) => raw(res, 'HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok'),
  '/teapot-no-reason': (req, res) => raw(res, 'HTTP/1.1 418\r\nContent-Length: 0\r\n\r\n'),
  '/duplicate-header': (req, res) =>
    raw(res, 'HTTP/1.1 200 OK\r\nX-Twice: first\r\nX-Twice: second\r\nContent-Length: 0\r\n\r\n'),
  '/many-headers': (req, res, body, query) => {
    const count = Number(query.get('count') || 10000);
    let text = 'HTTP/1.1 200 OK\r\n';
    for (let i = 0; i < count; i++) text += `X-Line-${i}: ${i}\r\n`;
    raw(res, text + 'Content-Length: 2\r\n\r\nok');
  },
  '/bomb': async (req, res) => {
    const data = await makeBomb();
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Encoding': 'gzip',
                         'Content-Length': String(data.length) });
    res.end(data);
  },
  // Echoes back a response header value the test chose: a CR LF inside it is
  // what a hostile server would hand a script to copy into a request.
  '/header-value': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('a\r\nX-Injected: yes');
  },
};

const garbage = {
  '/garbage-status?form=words': 'SOMETHING ELSE ENTIRELY\r\n\r\n',
  '/garbage-status?form=code': 'HTTP/1.1 abc Broken\r\n\r\n',
  '/garbage-status?form=binary': '\x00\x01\x02\xff\xfe\r\n\r\n',
};

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const chunks = [];
  req.on('data', (d) => chunks.push(d));
  req.on('end', () => {
    if (url.pathname === '/garbage-status') {
      raw(res, garbage[req.url] || 'NOT HTTP\r\n\r\n');
      return;
    }
    const route = routes[url.pathname];
    if (!route) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not here');
      return;
    }
    route(req, res, Buffer.concat(chunks), url.searchParams);
  });
});
server.maxHeadersCount = 0;
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT ${server.address().port}\n`);
});
process.on('SIGTERM', () => process.exit(0));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
