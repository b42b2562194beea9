// The atlas of a skeleton for the JavaScript 3.8 runtime run as a test
// oracle: page images are never drawn, so each page gets a blank texture of
// its declared size.
'use strict';
const fs = require('fs');
const core = require('@pixi/core');
const base = require('@pixi-spine/base');

function loadAtlas(path) {
  const text = fs.readFileSync(path, 'utf8');
  const sizes = {};
  let page = null;
  for (const line of text.split('\n')) {
    const t = line.trim();
    if (!t) { page = null; continue; }
    if (page === null && !t.includes(':')) { page = t; continue; }
    const m = /^size:\s*(\d+)\s*,\s*(\d+)/.exec(t);
    if (page && m && !(page in sizes)) sizes[page] = [Number(m[1]), Number(m[2])];
  }
  return new base.TextureAtlas(text, (name, done) => {
    const size = sizes[name] || [1024, 1024];
    done(new core.BaseTexture(null, { width: size[0], height: size[1] }));
  });
}

module.exports = { loadAtlas };
