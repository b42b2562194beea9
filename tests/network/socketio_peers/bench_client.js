// The reference client of the Socket.IO benchmark: the npm socket.io-client
// of FAMILY (1.7 or 2.5) connects to URL over the WebSocket transport and
// measures what bench/socketio.cpp measures for the engine: COUNT "hi" events
// of SIZE bytes, BURST in flight at a time, each answered by the server's "echo".
// node bench_client.js URL FAMILY COUNT BURST SIZE; prints {"seconds": total, "events": COUNT}.
'use strict';
const [url, family, countText, burstText, sizeText] = process.argv.slice(2);
const io = require(family === '2.5' ? 'socket.io-client-2.5' : 'socket.io-client-1.7');
const count = Number(countText), burst = Number(burstText);
const payload = 'x'.repeat(Number(sizeText));
const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
let received = 0, start = 0n;
const sendBurst = () => { for (let i = 0; i < burst; ++i) socket.emit('hi', payload); };
socket.on('connect', () => { start = process.hrtime.bigint(); sendBurst(); });
socket.on('echo', () => {
    ++received;
    if (received === count) {
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        process.stdout.write(JSON.stringify({ seconds, events: count }) + '\n');
        socket.close();
        process.exit(0);
    }
    if (received % burst === 0) sendBurst();
});
socket.on('connect_error', (error) => { process.stderr.write(String(error) + '\n'); process.exit(1); });
