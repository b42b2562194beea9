// The sample's adapter: the small part of a browser-like surface that its
// game (main.js) needs, on top of the runtime's own globals. It runs before
// the game's scripts and provides:
//   - requestAnimationFrame(callback) / cancelAnimationFrame(id), driven by
//     the runtime's per-frame "gameTick" call; a callback registered during a
//     frame runs in the next one, with the frame's time in milliseconds;
//   - window.canvas, the window's drawing surface: width and height follow
//     the window (set from innerWidth / innerHeight, then kept up to date by
//     jsb.onResize before the game's own resize handler runs), and
//     getContext('webgl') returns the runtime's WebGL context "__gl";
//   - the WebGL 1 constants the game uses, as properties of "__gl" (the
//     native context holds only the functions);
//   - window.onerror-style reporting: an exception thrown by a frame callback
//     is printed with its stack and does not stop the other callbacks.
(function () {
    var pending = [];
    var nextId = 1;

    window.requestAnimationFrame = function (callback) {
        var id = nextId++;
        pending.push({ id: id, callback: callback });
        return id;
    };
    window.cancelAnimationFrame = function (id) {
        for (var i = 0; i < pending.length; ++i) {
            if (pending[i].id === id) {
                pending.splice(i, 1);
                return;
            }
        }
    };
    window.gameTick = function (now) {
        var due = pending;
        pending = [];
        for (var i = 0; i < due.length; ++i) {
            try {
                due[i].callback(now);
            } catch (e) {
                console.error('frame callback failed: ' + (e && e.stack ? e.stack : e));
            }
        }
    };

    // WebGL 1 names and values, for the calls the game makes.
    var constants = {
        COLOR_BUFFER_BIT: 0x4000, TRIANGLES: 0x0004, ARRAY_BUFFER: 0x8892, DYNAMIC_DRAW: 0x88E8,
        STATIC_DRAW: 0x88E4, FLOAT: 0x1406, UNSIGNED_BYTE: 0x1401, RGBA: 0x1908, TEXTURE_2D: 0x0DE1,
        TEXTURE0: 0x84C0, TEXTURE_MIN_FILTER: 0x2801, TEXTURE_MAG_FILTER: 0x2800, TEXTURE_WRAP_S: 0x2802,
        TEXTURE_WRAP_T: 0x2803, NEAREST: 0x2600, LINEAR: 0x2601, CLAMP_TO_EDGE: 0x812F, BLEND: 0x0BE2,
        DEPTH_TEST: 0x0B71, CULL_FACE: 0x0B44, SRC_ALPHA: 0x0302, ONE_MINUS_SRC_ALPHA: 0x0303,
        VERTEX_SHADER: 0x8B31, FRAGMENT_SHADER: 0x8B30, COMPILE_STATUS: 0x8B81, LINK_STATUS: 0x8B82,
        UNPACK_ALIGNMENT: 0x0CF5, PACK_ALIGNMENT: 0x0D05, UNPACK_FLIP_Y_WEBGL: 0x9240,
        UNPACK_PREMULTIPLY_ALPHA_WEBGL: 0x9241, NO_ERROR: 0
    };
    var gl = window.__gl;
    if (gl) {
        Object.keys(constants).forEach(function (name) {
            if (gl[name] === undefined) gl[name] = constants[name];
        });
    }

    var canvas = {
        width: window.innerWidth,
        height: window.innerHeight,
        getContext: function (kind) {
            return kind === 'webgl' || kind === 'experimental-webgl' ? gl || null : null;
        }
    };
    window.canvas = canvas;

    // The runtime calls jsb.onResize; the canvas size is updated first and
    // then whatever handler the game put in place runs.
    var gameResize = null;
    Object.defineProperty(jsb, 'onResize', {
        configurable: true,
        get: function () { return resize; },
        set: function (handler) { gameResize = handler; }
    });
    function resize(event) {
        canvas.width = event.width;
        canvas.height = event.height;
        if (typeof gameResize === 'function') gameResize(event);
    }
})();
