// Plays an MP3 effect, then streamed Ogg music, through jsb.AudioEngine and
// closes the player when the music has finished. Every step prints one
// "AUDIO <json>" line for the check.
var A = jsb.AudioEngine;

function report(what, details) {
    details.what = what;
    console.log('AUDIO ' + JSON.stringify(details));
}

function playMusic() {
    var music = A.play2d('music.ogg', false, 1);
    report('music', {id: music});
    A.setFinishCallback(music, function (id, path) {
        report('finished', {id: id, path: path, state: A.getState(id)});
        close();
    });
}

var effect = A.play2d('effect.mp3');
report('effect', {id: effect, state: A.getState(effect)});
A.setFinishCallback(effect, function (id, path) {
    report('finished', {id: id, path: path, state: A.getState(id)});
    playMusic();
});
