// The adapter's part that the engine relies on: the native-reference tie. A child (a listener
// that native code calls back, say) lives as long as its owner and no longer: the children hang
// off their owner in a WeakMap, so an owner that nothing else holds goes, and its children with
// it, even when a child refers back to its owner.
(function () {
    var refs = new WeakMap();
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
