// Logs every input and resize event the window delivers, one line each.
function show(kind, e) {
    console.log(kind + ' ' + JSON.stringify(e));
}
jsb.onMouseDown = function (e) { show('MOUSEDOWN', { button: e.button, x: e.x, y: e.y }); };
jsb.onMouseUp = function (e) { show('MOUSEUP', { button: e.button, x: e.x, y: e.y }); };
jsb.onMouseWheel = function (e) { show('WHEEL', { dx: e.wheelDeltaX, dy: e.wheelDeltaY }); };
jsb.onKeyDown = function (e) {
    show('KEYDOWN', { keyCode: e.keyCode, shift: e.shiftKey, alt: e.altKey, ctrl: e.ctrlKey, meta: e.metaKey,
                      repeat: e.repeat });
};
jsb.onKeyUp = function (e) { show('KEYUP', { keyCode: e.keyCode }); };
jsb.onResize = function (e) { show('RESIZE', { width: e.width, height: e.height }); };
jsb.onPause = function () { show('PAUSE', {}); };
jsb.onResume = function () { show('RESUME', {}); };
console.log('INPUT READY ' + window.innerWidth + 'x' + window.innerHeight);
