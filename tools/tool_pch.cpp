// The holder of the tools' precompiled header (cmake/hmican.cmake): a
// library compiled like theirs, with nothing of its own.
