// A WebSocket server on 127.0.0.1 for the network tests and benchmarks.
// Prints "port N" once listening, then one line per event:
//   connection protocol=<chosen> extensions=<offered> origin=<origin>
//   close <code> <reason>
// Every message is echoed with its type. A text message "please-close:CODE"
// makes the server close with CODE instead.
// Options: --no-deflate, --small-deflate (9-bit windows, no context takeover
// either way), --tls CERT KEY, --quiet (no event lines).
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocketServer } = require('ws');

const args = process.argv.slice(2);
const deflate = !args.includes('--no-deflate');
const smallDeflate = args.includes('--small-deflate');
const quiet = args.includes('--quiet');
const tlsAt = args.indexOf('--tls');
const server = tlsAt >= 0
    ? https.createServer({ cert: fs.readFileSync(args[tlsAt + 1]), key: fs.readFileSync(args[tlsAt + 2]) })
    : http.createServer();

const wss = new WebSocketServer({
    server,
    perMessageDeflate: !deflate ? false : smallDeflate
        ? { threshold: 0, serverNoContextTakeover: true, clientNoContextTakeover: true,
            serverMaxWindowBits: 9, clientMaxWindowBits: 9 }
        : { threshold: 0 },
    maxPayload: 512 * 1024 * 1024,
    // Picks the last offered protocol, so a test sees which one was chosen.
    handleProtocols: (protocols) => (protocols.size ? [...protocols].pop() : false),
});
const say = (line) => { if (!quiet) process.stdout.write(line + '\n'); };

wss.on('connection', (socket, request) => {
    say(`connection protocol=${socket.protocol} extensions=${request.headers['sec-websocket-extensions'] || ''}` +
        ` origin=${request.headers['origin'] || ''} negotiated=${socket.extensions}`);
    socket.on('message', (data, isBinary) => {
        if (!isBinary) {
            const text = data.toString();
            const close = /^please-close:(\d+)$/.exec(text);
            if (close) { socket.close(Number(close[1]), 'server-bye'); return; }
        }
        socket.send(data, { binary: isBinary });
    });
    socket.on('close', (code, reason) => say(`close ${code} ${reason.toString()}`));
    socket.on('error', (error) => say(`error ${error.message}`));
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`port ${server.address().port}\n`));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
