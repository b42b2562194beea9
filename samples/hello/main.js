// The sample game: counts its frames and reports the rate once a second.
let frames = 0;
let since = 0;

window.gameTick = function (now) {
    frames += 1;
    if (now - since >= 1000) {
        console.log('hello: ' + frames + ' frames in ' + Math.round(now - since) + ' ms');
        frames = 0;
        since = now;
    }
};

jsb.onKeyDown = function (event) {
    if (event.keyCode === 27) close();  // Escape ends the sample
};
