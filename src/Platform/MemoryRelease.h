#pragma once

// Hands memory the program has freed back to the system. The allocator keeps freed blocks for
// reuse, so after a burst of large buffers (loading the speech model, a long recording) the
// process would otherwise stay as large as at its peak.
void releaseFreedMemory();
