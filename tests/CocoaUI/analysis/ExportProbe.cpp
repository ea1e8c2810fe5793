// Empty on purpose: the probe module consists of the analysis library alone, linked the way
// the editor bundle links it, so the test sees what such a bundle exports.
