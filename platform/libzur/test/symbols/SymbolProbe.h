/* SymbolProbe.h - the interface of the exported-symbol test's probe library:
 * one function, beside which the library exports an internal one. */
#ifndef ZUR_LIBZUR_TEST_SYMBOLPROBE_H
#define ZUR_LIBZUR_TEST_SYMBOLPROBE_H

#ifdef __cplusplus
extern "C" {
#endif

int zurProbePublic(int value);

#ifdef __cplusplus
}
#endif

#endif
