// Nothing of the adapter is needed for the input box.
console.log('ADAPTER READY');
