// Draws a 2 x 2 texture uploaded with UNPACK_FLIP_Y_WEBGL over a 2 x 2 frame buffer, once by
// direct calls and once through one command stream, and prints what readPixels returns.
var gl = __gl;
var result = {errors: []};
function check(what) {
    var e = gl.getError();
    if (e !== 0) result.errors.push(what + ':' + e);
}

var vs = 'attribute vec2 a_pos;\n' +
         'varying mediump vec2 v_uv;\n' +
         'void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }\n';
// The qualifier after "(" stays in the rewritten text: GLSL 1.20 refuses it, GLSL ES 1.00 not.
var fs = 'precision mediump float;\n' +
         'uniform sampler2D u_tex;\n' +
         'varying mediump vec2 v_uv;\n' +
         'vec4 shade(highp vec2 uv) { return texture2D(u_tex, uv); }\n' +
         'void main() { gl_FragColor = shade(v_uv); }\n';
function shader(type, text) {
    var s = gl.createShader(type);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, GL.COMPILE_STATUS)) result.errors.push('compile:' + gl.getShaderInfoLog(s));
    return s;
}
var program = gl.createProgram();
gl.attachShader(program, shader(GL.VERTEX_SHADER, vs));
gl.attachShader(program, shader(GL.FRAGMENT_SHADER, fs));
gl.linkProgram(program);
result.linked = gl.getProgramParameter(program, GL.LINK_STATUS);
var aPos = gl.getAttribLocation(program, 'a_pos');
var uTex = gl.getUniformLocation(program, 'u_tex');
check('program');

var quad = gl.createBuffer();
gl.bindBuffer(GL.ARRAY_BUFFER, quad);
gl.bufferData(GL.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), GL.STATIC_DRAW);

// Rows as they lie in memory: red green / blue white. Flip-Y puts the first row on top.
var texels = new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255]);
var texture = gl.createTexture();
gl.activeTexture(GL.TEXTURE0);
gl.bindTexture(GL.TEXTURE_2D, texture);
[GL.TEXTURE_MIN_FILTER, GL.TEXTURE_MAG_FILTER].forEach(function (p) { gl.texParameteri(GL.TEXTURE_2D, p, GL.NEAREST); });
[GL.TEXTURE_WRAP_S, GL.TEXTURE_WRAP_T].forEach(function (p) { gl.texParameteri(GL.TEXTURE_2D, p, GL.CLAMP_TO_EDGE); });
gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, true);
gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, texels, 0);
gl.pixelStorei(GL.UNPACK_FLIP_Y_WEBGL, false);
result.sourceUnchanged = Array.prototype.join.call(texels) ===
    '255,0,0,255,0,255,0,255,0,0,255,255,255,255,255,255';
check('texture');

var target = gl.createTexture();
gl.bindTexture(GL.TEXTURE_2D, target);
gl.texImage2D(GL.TEXTURE_2D, 0, GL.RGBA, 2, 2, 0, GL.RGBA, GL.UNSIGNED_BYTE, null, 0);
var fb = gl.createFramebuffer();
gl.bindFramebuffer(GL.FRAMEBUFFER, fb);
gl.framebufferTexture2D(GL.FRAMEBUFFER, GL.COLOR_ATTACHMENT0, GL.TEXTURE_2D, target, 0);
result.complete = gl.checkFramebufferStatus(GL.FRAMEBUFFER) === GL.FRAMEBUFFER_COMPLETE;
gl.viewport(0, 0, 2, 2);
check('framebuffer');

function read() {
    var pixels = new Uint8Array(16);
    gl.readPixels(0, 0, 2, 2, GL.RGBA, GL.UNSIGNED_BYTE, pixels);
    return Array.prototype.slice.call(pixels);
}

// Direct calls.
gl.clearColor(0, 0, 0, 1);
gl.clear(GL.COLOR_BUFFER_BIT);
gl.useProgram(program);
gl.bindTexture(GL.TEXTURE_2D, texture);
gl.uniform1i(uTex, 0);
gl.bindBuffer(GL.ARRAY_BUFFER, quad);
gl.enableVertexAttribArray(aPos);
gl.vertexAttribPointer(aPos, 2, GL.FLOAT, false, 8, 0);
gl.drawArrays(GL.TRIANGLE_STRIP, 0, 4);
check('direct draw');
result.direct = read();

// The same frame through one stream, objects named by their GL names.
gl.useProgram(null);
gl.disableVertexAttribArray(aPos);
gl.bindTexture(GL.TEXTURE_2D, null);
var commands = new Float32Array([
    15, 0, 0, 0, 1,                         // clearColor
    14, GL.COLOR_BUFFER_BIT,                // clear
    86, program._id,                        // useProgram
    0, GL.TEXTURE0,                         // activeTexture
    6, GL.TEXTURE_2D, texture._id,          // bindTexture
    69, uTex, 0,                            // uniform1i
    3, GL.ARRAY_BUFFER, quad._id,           // bindBuffer
    41, aPos,                               // enableVertexAttribArray
    96, aPos, 2, GL.FLOAT, 0, 8, 0,         // vertexAttribPointer
    38, GL.TRIANGLE_STRIP, 0, 4             // drawArrays
]);
result.streamRan = gl._flushCommands(commands.length, commands, 0) !== false;
check('stream draw');
result.stream = read();

gl.bindFramebuffer(GL.FRAMEBUFFER, null);
console.log('RESULT ' + JSON.stringify(result));
close();
