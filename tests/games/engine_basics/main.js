// Runs at the first loop pass and again after every restart, each time in a
// fresh script world: "generation" is never carried over.
var generation = (typeof generation === 'undefined') ? 1 : generation + 1;
console.log('GAME START generation=%d jsb=%s', generation, typeof jsb);
console.log('a %d b', 5);

var ticks = 0;
var lastMs = -1;
function gameTick(ms) {
    ticks++;
    if (ticks <= 5) {
        console.log('TICK ' + ticks + (ms >= lastMs ? ' forward' : ' backward'));
    }
    lastMs = ms;
}

jsb.onKeyDown = function (e) {
    console.log('KEYDOWN keyCode=' + e.keyCode + ' repeat=' + e.repeat + ' generation=' + generation);
    if (e.keyCode === 84) {        // T
        throw new Error('x');
    } else if (e.keyCode === 82) { // R
        __restartVM();
    } else if (e.keyCode === 81) { // Q
        close();
    }
};
