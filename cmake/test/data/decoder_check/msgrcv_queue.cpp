// A new receive from a System V message queue.
#include <sys/msg.h>

long plantedMsgrcv(int queue, void* message, unsigned long size) { return msgrcv(queue, message, size, 0, 0); }
