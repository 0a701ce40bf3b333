// RecordingLogger.h - loggers for the in-process tests that keep every
// issued message (number, severity, values, text) instead of writing it.
#ifndef KIV_RUNTIME_TEST_RECORDINGLOGGER_H
#define KIV_RUNTIME_TEST_RECORDINGLOGGER_H

#include <string>
#include <vector>

#include "kivmsg.h"

struct Issued {
    int number;
    int requested;
    char severity;
    uint32_t source;
    std::vector<std::string> values;
    std::string text;
};

// The free-text extension string that programs register, so that message
// 8999 shows its one value as the text.
inline const char* const kFreeTextExtension = "KIV8999I $1";

// Keeps each message at its first output (standard output, forced by
// MD_STDOUT) and writes nothing.
template <class Base>
class Recording : public Base {
public:
    explicit Recording(mlAppID app = 1) : Base(app, 0) {}
    void putMsgToStdout(kivMessage* m) override {
        m->doneBits |= MD_STDOUT | MD_STDOUT_VERBOSE;
        Issued i{m->number, m->numberRequested, m->severity, m->textSource, {}, m->text};
        for (int k = 0; k < m->valueCount; ++k) i.values.emplace_back(m->values[k]);
        issued.push_back(i);
    }
    void setDestBits(kivMessage* m) override { m->destinations = MD_STDOUT; }
    void writeStderr(kivMessage* m) override { stderrTexts.emplace_back(m->text); }
    std::vector<int> numbers() const {
        std::vector<int> n;
        for (const auto& i : issued) n.push_back(i.number);
        return n;
    }
    std::vector<Issued> issued;
    std::vector<std::string> stderrTexts;
};

// Installs a logger as pML for the scope of a test.
class LoggerScope {
public:
    explicit LoggerScope(msgLogger* l) { pML = l; }
    ~LoggerScope() { pML = nullptr; }
};

#endif
