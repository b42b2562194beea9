// What the games that draw a label share (put before their main.js by their checks): the
// distance-field label program, the label's material and the writing of the label renderer's
// shared "_cfg" and "_layout" blocks.
var LABEL_VERT = 'attribute vec2 a_position;\nattribute vec2 a_uv0;\nattribute vec4 a_color;\n' +
    'uniform mat4 kr_matViewProj;\nuniform mat4 kr_matWorld;\nvarying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() { v_uv = a_uv0; v_color = a_color;\n' +
    '  gl_Position = kr_matViewProj * kr_matWorld * vec4(a_position, 0.0, 1.0); }';
// The distance field's edge is at 128/255; one pixel of distance is 16/255 of it.
var LABEL_FRAG = 'uniform sampler2D texture;\nuniform float outlineSize;\nuniform vec4 outlineColor;\n' +
    'varying vec2 v_uv;\nvarying vec4 v_color;\n' +
    'void main() {\n' +
    '  float d = texture2D(texture, v_uv).a;\n' +
    '  float edge = 128.0 / 255.0;\n' +
    '  if (d >= edge) gl_FragColor = v_color;\n' +
    '  else if (d >= edge - outlineSize * 16.0 / 255.0) gl_FragColor = outlineColor;\n' +
    '  else discard;\n' +
    '}';

// The label's material: the atlas page goes into "texture", the outline into "outlineSize" and
// "outlineColor". Quads wind clockwise in y-up label space, so nothing is culled. The forward
// renderer needs a program template named 'label' (LABEL_VERT, LABEL_FRAG).
function labelMaterial(hash) {
    var effect = new renderer.EffectNative();
    effect.init([{_name: 'label', _passes: [{
        _programName: 'label', _stage: 'opaque', _cullMode: 0,
        _properties: {
            texture: {name: 'texture', type: 29},
            outlineSize: {name: 'outlineSize', type: 13, value: 0},
            outlineColor: {name: 'outlineColor', type: 100, value: new Float32Array([0, 0, 0, 1])},
        },
    }]}]);
    var material = new renderer.EffectVariant(effect);
    material.updateHash(hash);
    return material;
}

function writeBlock(buffer, fields, values) {
    var view = new DataView(buffer);
    var little = jsb.__isLittleEndian__;
    for (var name in values) {
        var field = fields[name], value = values[name];
        if (!field) throw new Error('no block field ' + name);
        switch (field.type) {
        case 'float': view.setFloat32(field.offset, value, little); break;
        case 'int32': view.setInt32(field.offset, value, little); break;
        case 'int8': view.setInt8(field.offset, value); break;
        case 'bool': view.setUint8(field.offset, value ? 1 : 0); break;
        case 'Color4B': for (var c = 0; c < 4; ++c) view.setUint8(field.offset + c, value[c]); break;
        default: throw new Error('block field type ' + field.type);
        }
    }
}
