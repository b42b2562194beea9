// A Socket.IO server on 127.0.0.1 for the network tests: node sio_server.js
// 0.9|1.7. Prints "port N", then one line per event it sees:
//   connect <namespace>
//   event <namespace> <name> <arguments as JSON>
//   disconnect <namespace>
// On the default namespace and "/chat": "hi" is answered with "echo" carrying
// the same arguments; "bye" makes the server disconnect that socket; "message"
// texts are echoed with send.
'use strict';
const http = require('http');
const family = process.argv[2];
const server = http.createServer();
const say = (line) => process.stdout.write(line + '\n');

function serve(namespace, name) {
    namespace.on('connection', (socket) => {
        say(`connect ${name}`);
        const seen = (event) => (...args) => {
            say(`event ${name} ${event} ${JSON.stringify(args.filter((a) => typeof a !== 'function'))}`);
        };
        socket.on('hi', (...args) => { seen('hi')(...args); socket.emit('echo', ...args.filter((a) => typeof a !== 'function')); });
        socket.on('bye', () => { say(`event ${name} bye`); socket.disconnect(); });
        socket.on('message', (text) => { say(`event ${name} message ${JSON.stringify([text])}`); socket.send(text); });
        socket.on('disconnect', () => say(`disconnect ${name}`));
    });
}

server.listen(0, '127.0.0.1', () => {
    let io;
    if (family === '0.9') {
        io = require('socket.io-0.9').listen(server, { log: false, 'heartbeat interval': 1, 'heartbeat timeout': 3 });
    } else {
        io = require('socket.io-1.7')(server, { pingInterval: 1000, pingTimeout: 3000 });
    }
    serve(io.sockets, '/');
    serve(io.of('/chat'), '/chat');
    say(`port ${server.address().port}`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
