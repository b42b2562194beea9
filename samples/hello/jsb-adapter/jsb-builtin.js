// The adapter runs before the game's own scripts. The sample needs nothing
// beyond the engine's globals; it only says that it ran.
console.log('hello: adapter loaded, window ' + window.innerWidth + 'x' + window.innerHeight);
