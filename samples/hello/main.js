// Star Catcher, the bundled sample: steer the ship along the bottom of the
// window, catch the falling stars and dodge the rocks.
//
// It shows the runtime's script API at work, without any engine framework:
// the sprite sheet comes from jsb.loadImage and is drawn with WebGL on
// "__gl"; the score is drawn with the 2D canvas (jsb.CanvasRenderingContext2D)
// and uploaded as a texture; the effects and the looping music play through
// jsb.AudioEngine; keys and the mouse arrive through jsb.onKeyDown / onKeyUp /
// onMouseDown / onMouseMove / onMouseUp, the window size through jsb.onResize,
// minimising through jsb.onPause / onResume;
// the best score lives in sys.localStorage. Escape ends the game.
//
// Controls: Left / Right (or A / D) steer, or hold the mouse button where
// the ship should go; Space, Enter or a click starts again after a crash.
//
// For checks and the curious it prints "hello: state {...}" twice a second
// and after every input that changes something.

var SPRITE = 32;          // texels per cell of the sheet
var SCALE = 2;            // sprites are drawn at twice their size
var SIZE = SPRITE * SCALE;
var CELLS = { ship: 0, star: 1, rock: 2, heart: 3 };
var SHIP_SPEED = 480;     // pixels a second
var WARM_UP = 5;          // seconds of stars only at the start of a run
var LIVES = 3;
var HIT_RADIUS = 40;
var KEY = { left: [37, 65], right: [39, 68], restart: [32, 13], escape: 27 };

var gl = window.canvas.getContext('webgl');
var drawing = gl !== null && typeof gl.createShader === 'function';
var view = { width: window.canvas.width, height: window.canvas.height };

// ---- the run's state ----

var best = Number(sys.localStorage.getItem('best')) || 0;
var storedBest = best;
var run = null;
var held = { left: false, right: false };
var pointer = { down: false, x: 0 };
function newRun() {
    return {
        over: false, score: 0, lives: LIVES, time: 0, spawnIn: 0.5, survived: 0,
        ship: { x: view.width / 2, y: shipY() }, things: []
    };
}

function shipY() {
    return view.height - SIZE / 2 - 16;
}

function clamp(value, low, high) {
    return Math.max(low, Math.min(high, value));
}

function report(reason, extra) {
    console.log('hello: state ' + JSON.stringify(Object.assign({
        reason: reason, score: run.score, best: best, lives: run.lives, over: run.over,
        ship: { x: Math.round(run.ship.x), y: Math.round(run.ship.y) },
        view: [view.width, view.height], drawing: drawing,
        things: run.things.map(function (t) { return [t.kind, Math.round(t.x), Math.round(t.y)]; })
    }, extra || {})));
}

function saveBest() {
    if (best !== storedBest) {
        sys.localStorage.setItem('best', String(best));
        storedBest = best;
    }
}

// ---- sound ----

var audio = jsb.AudioEngine;
var music = audio.play2d('assets/music.ogg', true, 0.5);
audio.preload('assets/pickup.ogg');
audio.preload('assets/crash.ogg');

// ---- game rules ----

function step(dt) {
    if (run.over || paused) return;
    run.time += dt;
    var ship = run.ship;
    var direction = (held.right ? 1 : 0) - (held.left ? 1 : 0);
    if (pointer.down) {
        var gap = pointer.x - ship.x;
        direction = Math.abs(gap) < SHIP_SPEED * dt ? gap / (SHIP_SPEED * dt) : Math.sign(gap);
    }
    ship.x = clamp(ship.x + direction * SHIP_SPEED * dt, SIZE / 2, view.width - SIZE / 2);
    ship.y = shipY();

    run.spawnIn -= dt;
    if (run.spawnIn <= 0) {
        var rockShare = run.time < WARM_UP ? 0 : Math.min(0.5, 0.3 + run.time / 200);
        run.things.push({
            kind: Math.random() < rockShare ? 'rock' : 'star',
            x: SIZE / 2 + Math.random() * Math.max(1, view.width - SIZE), y: -SIZE / 2,
            speed: 160 + Math.random() * 120 + run.time * 4
        });
        run.spawnIn = Math.max(0.25, 0.7 - run.time / 120);
    }

    var kept = [];
    for (var i = 0; i < run.things.length; ++i) {
        var thing = run.things[i];
        thing.y += thing.speed * dt;
        if (Math.hypot(thing.x - ship.x, thing.y - ship.y) < HIT_RADIUS) {
            hit(thing);
            if (run.over) break;
        } else if (thing.y < view.height + SIZE) {
            kept.push(thing);
        }
    }
    run.things = run.over ? [] : kept;

    // A point for every whole second survived.
    while (run.time - run.survived >= 1) {
        run.survived += 1;
        addScore(1);
    }
}

function hit(thing) {
    if (thing.kind === 'star') {
        addScore(10);
        report('catch', { sound: audio.play2d('assets/pickup.ogg', false, 0.8) });
        return;
    }
    var sound = audio.play2d('assets/crash.ogg', false, 1);
    run.lives -= 1;
    if (run.lives <= 0) {
        run.over = true;
        saveBest();
    }
    report(run.over ? 'over' : 'crash', { sound: sound });
}

function addScore(points) {
    run.score += points;
    if (run.score > best) best = run.score;
}

// ---- input ----

function keyOf(code) {
    if (KEY.left.indexOf(code) >= 0) return 'left';
    if (KEY.right.indexOf(code) >= 0) return 'right';
    return null;
}

jsb.onKeyDown = function (event) {
    if (event.keyCode === KEY.escape) {
        ended = true;
        saveBest();
        report('escape');
        close();
        return;
    }
    if (event.repeat) return;
    var key = keyOf(event.keyCode);
    if (key) {
        held[key] = true;
        report('key ' + key);
    } else if (run.over && KEY.restart.indexOf(event.keyCode) >= 0) {
        restart();
    }
};

jsb.onKeyUp = function (event) {
    var key = keyOf(event.keyCode);
    if (key) {
        held[key] = false;
        report('release ' + key);
    }
};

jsb.onMouseDown = function (event) {
    if (run.over) {
        restart();
        return;
    }
    pointer.down = true;
    pointer.x = event.x;
    report('mouse ' + Math.round(event.x));
};

jsb.onMouseMove = function (event) {
    pointer.x = event.x;
};

jsb.onMouseUp = function () {
    pointer.down = false;
    report('mouse up');
};

jsb.onResize = function (event) {
    view.width = event.width;
    view.height = event.height;
    run.ship.x = clamp(run.ship.x, SIZE / 2, view.width - SIZE / 2);
    run.ship.y = shipY();
    if (drawing) gl.viewport(0, 0, view.width, view.height);
    report('resize');
};

// Minimising the window pauses the run and its sounds.
var paused = false;

jsb.onPause = function () {
    paused = true;
    audio.pauseAll();
    report('pause');
};

jsb.onResume = function () {
    paused = false;
    audio.resumeAll();
    report('resume');
};

function restart() {
    run = newRun();
    report('restart');
}

// ---- drawing ----

var renderer = drawing ? createRenderer() : null;
if (!drawing) console.log('hello: no WebGL on __gl, the game runs without drawing');

function createRenderer() {
    var VERTEX = [
        'attribute vec2 a_position;',
        'attribute vec2 a_uv;',
        'uniform vec2 u_view;',
        'varying vec2 v_uv;',
        'void main() {',
        '    v_uv = a_uv;',
        '    vec2 clip = a_position / u_view * 2.0 - 1.0;',
        '    gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);',
        '}'
    ].join('\n');
    var FRAGMENT = [
        'precision mediump float;',
        'varying vec2 v_uv;',
        'uniform sampler2D u_texture;',
        'void main() {',
        '    gl_FragColor = texture2D(u_texture, v_uv);',
        '}'
    ].join('\n');

    function shader(type, source) {
        var s = gl.createShader(type);
        gl.shaderSource(s, source);
        gl.compileShader(s);
        if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
            console.error('hello: shader failed: ' + gl.getShaderInfoLog(s));
        }
        return s;
    }
    var program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER, VERTEX));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        console.error('hello: program failed: ' + gl.getProgramInfoLog(program));
    }

    var r = {
        program: program,
        position: gl.getAttribLocation(program, 'a_position'),
        uv: gl.getAttribLocation(program, 'a_uv'),
        viewSize: gl.getUniformLocation(program, 'u_view'),
        texture: gl.getUniformLocation(program, 'u_texture'),
        buffer: gl.createBuffer(),
        vertices: new Float32Array(6 * 4 * 256),
        count: 0,
        sheet: null,
        sheetSize: [1, 1],
        score: textLayer(360, 44, 'bold 28px sans-serif', 'left'),
        banner: textLayer(640, 96, 'bold 40px sans-serif', 'center')
    };
    jsb.loadImage('assets/sprites.png', function (image, error) {
        if (!image) {
            console.error('hello: the sprite sheet did not load: ' + (error ? error.errorMsg : 'no reason'));
            return;
        }
        r.sheet = upload(gl.createTexture(), image.width, image.height, image.data);
        r.sheetSize = [image.width, image.height];
        console.log('hello: sprites ' + image.width + 'x' + image.height);
    });
    gl.viewport(0, 0, view.width, view.height);
    return r;
}

function upload(texture, width, height, pixels) {
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    // The runtime's texImage2D takes the unpack alignment as a tenth
    // argument; 0 lets it follow the row size.
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels, 0);
    return texture;
}

// One line of text drawn by the 2D canvas into a texture, redrawn only when
// the text changes.
function textLayer(width, height, font, align) {
    var canvas = new jsb.CanvasRenderingContext2D(width, height);
    var layer = { canvas: canvas, width: width, height: height, text: null, texture: null, pixels: null };
    canvas._setCanvasBufferUpdatedCallback(function (data) { layer.pixels = data; });
    canvas._setPremultiply(false);
    canvas.font = font;
    canvas.textAlign = align;
    canvas.textBaseline = 'middle';
    layer.set = function (text) {
        if (text === layer.text) return;
        layer.text = text;
        canvas.clearRect(0, 0, width, height);
        canvas.fillStyle = '#ffffff';
        canvas.fillText(text, align === 'center' ? width / 2 : 8, height / 2);
        if (layer.pixels) {
            layer.texture = upload(layer.texture || gl.createTexture(), width, height, layer.pixels);
        }
    };
    return layer;
}

function quad(x, y, w, h, u0, v0, u1, v1) {
    var r = renderer;
    if (r.count + 24 > r.vertices.length) return;
    var v = r.vertices, at = r.count;
    var corners = [[x, y, u0, v0], [x + w, y, u1, v0], [x, y + h, u0, v1],
                   [x, y + h, u0, v1], [x + w, y, u1, v0], [x + w, y + h, u1, v1]];
    for (var i = 0; i < 6; ++i) {
        v[at++] = corners[i][0]; v[at++] = corners[i][1]; v[at++] = corners[i][2]; v[at++] = corners[i][3];
    }
    r.count = at;
}

function sprite(cell, cx, cy, size) {
    var s = size || SIZE;
    var w = renderer.sheetSize[0];
    var u0 = cell * SPRITE / w, u1 = (cell + 1) * SPRITE / w;
    // Whole pixels keep the nearest-filtered texels sharp and their colours exact.
    quad(Math.round(cx - s / 2), Math.round(cy - s / 2), s, s, u0, 0, u1, 1);
}

function flush(texture) {
    var r = renderer;
    if (r.count === 0 || !texture) {
        r.count = 0;
        return;
    }
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.bindBuffer(gl.ARRAY_BUFFER, r.buffer);
    gl.bufferData(gl.ARRAY_BUFFER, r.vertices.subarray(0, r.count), gl.DYNAMIC_DRAW);
    gl.enableVertexAttribArray(r.position);
    gl.vertexAttribPointer(r.position, 2, gl.FLOAT, false, 16, 0);
    gl.enableVertexAttribArray(r.uv);
    gl.vertexAttribPointer(r.uv, 2, gl.FLOAT, false, 16, 8);
    gl.drawArrays(gl.TRIANGLES, 0, r.count / 4);
    r.count = 0;
}

function draw() {
    var r = renderer;
    gl.clearColor(10 / 255, 12 / 255, 40 / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.CULL_FACE);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA);
    gl.useProgram(r.program);
    gl.uniform2f(r.viewSize, view.width, view.height);
    gl.activeTexture(gl.TEXTURE0);
    gl.uniform1i(r.texture, 0);

    if (r.sheet) {
        for (var i = 0; i < run.things.length; ++i) {
            sprite(CELLS[run.things[i].kind], run.things[i].x, run.things[i].y);
        }
        if (!run.over) sprite(CELLS.ship, run.ship.x, run.ship.y);
        for (var life = 0; life < run.lives; ++life) {
            sprite(CELLS.heart, view.width - 24 - life * 36, 24, SPRITE);
        }
        flush(r.sheet);
    }

    r.score.set('SCORE ' + run.score + '   BEST ' + best);
    quad(8, 4, r.score.width, r.score.height, 0, 0, 1, 1);
    flush(r.score.texture);
    if (run.over) {
        r.banner.set('GAME OVER - Space or click');
        quad(Math.round((view.width - r.banner.width) / 2), Math.round(view.height / 2 - r.banner.height / 2),
             r.banner.width, r.banner.height, 0, 0, 1, 1);
        flush(r.banner.texture);
    }
}

// ---- the frame loop ----

var last = -1;
var reportedAt = 0;
// Escape ends the game at once: the loop may still run a frame before the
// window closes, and that frame must not score past the best just saved.
var ended = false;

function frame(now) {
    if (ended) return;
    var dt = last < 0 ? 0 : Math.min(0.1, (now - last) / 1000);
    last = now;
    step(dt);
    if (renderer) draw();
    if (now - reportedAt >= 500) {
        reportedAt = now;
        saveBest();
        report('tick');
    }
    requestAnimationFrame(frame);
}

run = newRun();
console.log('hello: Star Catcher, best ' + best + ', music ' + music + ', view ' + view.width + 'x' + view.height +
            (drawing ? ', drawing with WebGL' : ''));
requestAnimationFrame(frame);
