// A Socket.IO server on 127.0.0.1 for the network tests:
// node sio_server.js 0.9|1.7|2.5 [PORT] [--quiet]. Prints "port N", then one
// line per event it sees (none with --quiet):
//   connect <namespace>
//   event <namespace> <name> <arguments as JSON>
//   disconnect <namespace>
// On the default namespace and "/chat": "hi" is answered with "echo" carrying
// the same arguments; "hiack" likewise, but the server asks for an
// acknowledgement ("ack called" is printed if one ever arrives); "withack" is
// handled by a handler that takes an acknowledgement callback and prints
// whether it got one; "bye" makes the server disconnect that socket;
// "message" texts are echoed with send. PORT 0 or absent: an ephemeral port.
'use strict';
const http = require('http');
const family = process.argv[2];
const port = Number(process.argv[3] || 0);
const quiet = process.argv.includes('--quiet');
const server = http.createServer();
const say = (line) => process.stdout.write(line + '\n');
const log = quiet ? () => {} : say;
const plain = (args) => args.filter((a) => typeof a !== 'function');

function serve(namespace, name) {
    namespace.on('connection', (socket) => {
        log(`connect ${name}`);
        const seen = (event, args) => log(`event ${name} ${event} ${JSON.stringify(plain(args))}`);
        socket.on('hi', (...args) => { seen('hi', args); socket.emit('echo', ...plain(args)); });
        socket.on('hiack', (...args) => {
            seen('hiack', args);
            socket.emit('echo', ...plain(args), () => say(`ack called ${name}`));
        });
        socket.on('withack', (data, ack) => {
            seen('withack', [data]);
            log(`callback ${name} ${typeof ack}`);
            if (typeof ack === 'function') ack('acknowledged');
        });
        socket.on('bye', () => { log(`event ${name} bye`); socket.disconnect(); });
        socket.on('message', (text) => { seen('message', [text]); socket.send(text); });
        socket.on('disconnect', () => log(`disconnect ${name}`));
    });
}

server.listen(port, '127.0.0.1', () => {
    let io;
    if (family === '0.9') {
        io = require('socket.io-0.9').listen(server, { log: false, 'heartbeat interval': 1, 'heartbeat timeout': 3 });
    } else {
        const options = { pingInterval: 1000, pingTimeout: 3000 };
        io = require(family === '2.5' ? 'socket.io-2.5' : 'socket.io-1.7')(server, options);
    }
    serve(io.sockets, '/');
    serve(io.of('/chat'), '/chat');
    say(`port ${server.address().port}`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
