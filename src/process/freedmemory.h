#pragma once

// Hands back to the system the memory that freed blocks leave in the heap, where the C library
// allows it and where much lies free. After a flood of the largest answers, the rows and
// datagrams that a rescan has just dropped would otherwise stay resident for the life of the
// window.
void ReturnFreedMemory();
