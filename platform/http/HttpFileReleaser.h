#pragma once

// Closes the descriptors that keep replaced files alive, on a few threads of its own. The
// last close of a replaced file frees its inode and blocks, which on a busy disk takes
// milliseconds; done on the network thread after each rename it would hold up every
// transfer, while a few such closes run side by side.
class HttpFileReleaser
{
public:
    // Takes over fd and closes it soon (at once, here, when many wait already).
    static void release(int fd);
};
