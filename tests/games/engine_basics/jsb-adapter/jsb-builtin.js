// The adapter's part that the engine relies on: the native-reference tie.
(function () {
    var refs = new Map();
    jsb.registerNativeRef = function (owner, child) {
        var children = refs.get(owner);
        if (!children) {
            children = [];
            refs.set(owner, children);
        }
        children.push(child);
    };
    jsb.unregisterNativeRef = function (owner, child) {
        var children = refs.get(owner);
        if (children) {
            var at = children.indexOf(child);
            if (at >= 0) children.splice(at, 1);
        }
    };
    console.log('ADAPTER READY');
})();
