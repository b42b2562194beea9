// Nothing of the adapter is needed to watch input events.
console.log('ADAPTER READY');
