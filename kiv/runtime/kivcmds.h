// kivcmds.h - the command engine that the main thread of a replication
// program runs: it serves the command receive queue, hands commands to the
// interested threads, answers the command program, drains the message
// logger, watches the database and the threads and runs the stop sequence.
#ifndef KIV_RUNTIME_KIVCMDS_H
#define KIV_RUNTIME_KIVCMDS_H

#include <cstdint>

#include "kivtypes.h"
#include "ordlist.h"

class kivThread;

// Runs the engine over the worker list threads.  mode 0: the main loop
// until the program ends; 1: until the database answers again (the receive
// queue is created when missing); 2: one pass that returns once the
// database answers, keeping the queue.  stopping receives whether the stop
// sequence ran.  Returns 0, 804 (no receive queue), 929 (the database is
// unavailable), 1001 (the thread list could not be locked during the stop
// hand-out) or the thread-health state.
int cmdsEngine(OrdList* threads, int mode, KIVBOOL& stopping);

// Allocates a reply of size bytes (at least the 44-byte header) with its
// header written for code and pid; 0, or 1003 after message 543.
int createReplyMsg(char** reply, unsigned long size, int code, long pid);

// The database status through the thread's connection: 0 or a status code
// (907, 928, 929, 6005, a connect failure).  statusText, when given,
// receives the status word.
int checkDBStatus(kivThread& thread, int mode, char* statusText);

// Whether a request claiming sender pid may be acted on: the kernel's
// record of the queue's last sender does not contradict it (when the
// receive emptied the queue), and the claimed process's reply queue exists,
// created by the program's own user.  queueKey is the receive queue's
// System V key; call it right after the message was taken.
bool kivIpcSenderTrusted(int queueKey, uint32_t pid);

#endif
