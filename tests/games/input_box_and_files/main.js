// Uses jsb.FileUtils once at start, then logs the input box's events and the input the scripts
// see; keys pressed while no box is shown choose what the check does next.
function show(kind, e) {
    console.log(kind + ' ' + JSON.stringify(e));
}
jsb.onTextInput = function (event, text) { show('TEXT', { event: event, text: text }); };
jsb.onMouseDown = function (e) { show('MOUSEDOWN', { x: e.x, y: e.y }); };
jsb.onKeyDown = function (e) {
    show('KEYDOWN', { keyCode: e.keyCode });
    if (e.keyCode === 49) {        // 1: a single-line box of at most 6 characters
        jsb.showInputBox({ defaultValue: '', maxLength: 6, multiple: false,
                           originX: 100, originY: 100, width: 400, height: 40 });
        show('SHOWN', { box: 1 });
    } else if (e.keyCode === 50) { // 2: a multi-line box with a default text
        jsb.showInputBox({ defaultValue: 'hi', maxLength: 0, multiple: true,
                           originX: 100, originY: 100, width: 400, height: 40 });
        show('SHOWN', { box: 2 });
    } else if (e.keyCode === 51) { // 3: a box shown and hidden again
        jsb.showInputBox({ defaultValue: '', maxLength: 6, multiple: false });
        jsb.hideInputBox();
        show('SHOWN', { box: 3 });
    } else if (e.keyCode === 82) { // R
        __restartVM();
    } else if (e.keyCode === 81) { // Q
        close();
    }
};
// The file system: write, list, read back and remove files under the writable path.
var fu = jsb.FileUtils.getInstance();
var dir = fu.getWritablePath() + 'notes/';
var made = fu.createDirectory(dir);
var wrote = fu.writeStringToFile('h\u00e9llo', dir + 'a.txt') && fu.writeDataToFile(new Uint8Array([1, 2, 255]), dir + 'b.bin');
var listed = fu.listFiles(dir).map(function (p) { return p.slice(dir.length); })
    .filter(function (name) { return name[0] !== '.'; }).sort();
var readBack = fu.getStringFromFile(dir + 'a.txt') + '|' + Array.from(fu.getDataFromFile(dir + 'b.bin'));
var removed = fu.removeFile(dir + 'a.txt') && fu.removeFile(dir + 'b.bin') && fu.removeDirectory(dir);
show('FILES', { made: made, wrote: wrote, listed: listed, readBack: readBack, removed: removed,
                gone: !fu.isDirectoryExist(dir) && !fu.isFileExist(dir + 'a.txt') });
console.log('GAME START');
