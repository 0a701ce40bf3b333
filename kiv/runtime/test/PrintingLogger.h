// PrintingLogger.h - a message logger for the test driver programs: every
// message goes to standard output as one line, "MSG <number>" and its values
// separated by "|", so that the tests can compare what a call reported.
#pragma once

#include <cstdio>

#include "kivmsg.h"

class PrintingLogger : public msgLoggerU {
public:
    PrintingLogger() : msgLoggerU(1, 0) {}
    void setDestBits(kivMessage* m) override { m->destinations = MD_STDOUT; }
    void putMsgToStdout(kivMessage* m) override {
        m->doneBits |= MD_STDOUT | MD_STDOUT_VERBOSE;
        std::printf("MSG %d", m->number);
        for (int k = 0; k < m->valueCount; ++k) std::printf("%s%s", k ? "|" : " ", m->values[k]);
        std::printf("\n");
        std::fflush(stdout);
    }
    void writeStderr(kivMessage*) override {}
};
