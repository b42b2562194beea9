// The script class SocketIO: `SocketIO.connect(url[, options][, caFilePath])`
// returns an instance bound to one Socket.IO namespace client; scripts
// register callbacks with on(name, fn) and call emit, send and disconnect.
// Every event of the client reaches the callback registered under its name,
// called with the instance as this and the event's data (null when empty).
//
// Design decisions:
// - An instance is rooted from connect until its connection closes (the
//   "disconnect" that follows the close); errors such as an emit before the
//   namespace is confirmed do not end it. Callbacks are tied to the instance
//   (attachChild) and never rooted, so a closed client is collected.
// - The delegate reaches the instance through the native-pointer map.
//
// Threading: script engine thread only.
#pragma once

namespace se {
class Object;
}

bool js_register_module_socketio(se::Object* global);
