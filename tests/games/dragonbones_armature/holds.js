// The stepping of the DragonBones games (the check puts it after the shared scene, before the
// game's main.js): the game steps STEPS (0, then frames of 1/60 s) and holds at every count of
// STOPS, drawing without moving; after five frames of hold i it logs "HOLD i", followed by what
// the game's holdNote() answers when it has one, and goOn() moves on (answering the hold it left,
// or -1 when none was ready). The game's beforeStep(step), when it has one, runs before each step
// that moves. STEPS and STOPS come from the check.
var step = 0;
var held = -1;
var heldFrames = 0;
var stop = 0;
function gameTick() {
    u.dirty.fill(0xA4);
    var moving = held < 0 && step < STEPS.length;
    if (moving && typeof beforeStep === 'function') beforeStep(step);
    flow.render(root, moving ? STEPS[step] : 0);
    if (moving) {
        ++step;
        if (step === STOPS[stop]) {
            held = stop++;
            heldFrames = 0;
        }
    } else if (held >= 0 && ++heldFrames === 5) {
        console.log('HOLD ' + held + (typeof holdNote === 'function' ? ' ' + holdNote() : ''));
    }
}

function goOn() {
    if (held < 0 || heldFrames < 5) return -1;
    var left = held;
    held = -1;
    return left;
}
