// The reference client of the WebSocket benchmarks: connects to URL with the
// npm ws client and measures what bench/websocket.cpp measures for the engine.
// node bench_client.js URL MODE SIZE COUNT [deflate], MODE "roundtrip" (one
// message at a time) or "throughput" (COUNT messages in flight, then every
// echo); "deflate" offers permessage-deflate (threshold 0, as the engine
// compresses every message).
// Prints {"seconds": total, "messages": COUNT}.
'use strict';
const WebSocket = require('ws');
const [url, mode, sizeText, countText, extension] = process.argv.slice(2);
const size = Number(sizeText), count = Number(countText);
const payload = Buffer.alloc(size, 7);
const socket = new WebSocket(url, { perMessageDeflate: extension === 'deflate' ? { threshold: 0 } : false });
socket.on('open', () => {
    let received = 0;
    const start = process.hrtime.bigint();
    const done = () => {
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        process.stdout.write(JSON.stringify({ seconds, messages: count }) + '\n');
        socket.close();
    };
    socket.on('message', () => {
        ++received;
        if (received === count) return done();
        if (mode === 'roundtrip') socket.send(payload, { binary: true });
    });
    if (mode === 'roundtrip') {
        socket.send(payload, { binary: true });
    } else {
        for (let i = 0; i < count; ++i) socket.send(payload, { binary: true });
    }
});
socket.on('error', (error) => { process.stderr.write(error.message + '\n'); process.exit(1); });
