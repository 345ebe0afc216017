#pragma once

// Keeps the memory of large buffers for the next one instead of handing it back to the system at
// every free: a file transfer passes a few buffers of a megabyte through Qt's sockets, OpenSSL
// and its own frames for every megabyte it sends, and the C library's default maps each afresh
// and unmaps it again, which cost the sender twice its useful work in page faults (measured:
// 100 MB/s against 330 MB/s over loopback). Up to 32 MiB freed stays with the process.
void KeepLargeBuffers();
