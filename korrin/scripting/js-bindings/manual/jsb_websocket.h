// The script class WebSocket: `new WebSocket(url[, protocols[, caFilePath]])`
// with onopen / onmessage / onerror / onclose handlers (read from the instance
// at each event, so they can be replaced at any time), send, close, and the
// ready-state constants. It drives a korrin::network::WebSocket.
//
// Design decisions:
// - An instance is rooted from construction until its onclose (onerror is
//   always followed by onclose); after that only script references keep it,
//   so a closed socket is collected like any object. The delegate reaches
//   the instance through the native-pointer map, never through a root.
// - close() keeps the instance attached to the global object until onclose;
//   on a socket that is already closed it attaches nothing (no onclose would
//   ever detach it).
// - close(reason) without a code closes with 1000 (1005 is reserved for
//   "no status" and may not appear on the wire).
// - Text messages reach scripts with their full length, NUL bytes included.
//
// Threading: script engine thread only.
#pragma once

namespace se {
class Object;
}

// Registers WebSocket on `global`; run by the engine at start-up and after
// every restart.
bool js_register_module_websocket(se::Object* global);
