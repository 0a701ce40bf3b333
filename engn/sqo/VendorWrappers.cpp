// VendorWrappers.cpp - the wrapper table of zurvend and the entry points that return at once.
//
// The slots of the generic, fenced-utility and problem-determination
// families exist so that the engine can address every family through the
// same protocol; in this process they have nothing to do.  The engine still
// gets an answer from each: the zeroed response area for an initialisation
// or invocation, "0" and a NUL for a termination (VendorProcess.cpp).
#include "VendorWrappers.h"

void sqloGenericVendorInit(VendorProcessBlock*) {}
void sqluFencedVendorProcessInit(VendorProcessBlock*) {}
void pdVendorProcessInit(VendorProcessBlock*) {}
void sqloGenericVendorWrapper(VendorProcessBlock*) {}
void sqluFencedVendorProcessInvokeFunction(VendorProcessBlock*) {}
void pdVendorProcessFunction(VendorProcessBlock*) {}
void sqloGenericVendorTerm(VendorProcessBlock*) {}
void sqluFencedVendorProcessTerm(VendorProcessBlock*) {}

// Indexed by the function index the engine sends.  Indexes 0 to 3 are the
// initialisations, 4 to 7 the invocations, 8 to 10 the terminations.
const VendorWrapper vendorWrappers[VENDOR_WRAPPER_COUNT] = {
    sqloGenericVendorInit,                    // 0
    sqluFencedVendorProcessInit,              // 1
    pdVendorProcessInit,                      // 2
    dedavInitializeVendorProcess,             // 3
    sqloGenericVendorWrapper,                 // 4
    sqluFencedVendorProcessInvokeFunction,    // 5
    pdVendorProcessFunction,                  // 6
    dedavInvokeVendorFunction,                // 7
    sqloGenericVendorTerm,                    // 8
    sqluFencedVendorProcessTerm,              // 9
    dedavTerminateVendorProcess,              // 10
};
