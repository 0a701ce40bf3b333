// VendorWrappers.h - the entry points of the four families of vendor code that zurvend hosts.
//
// Each family has an initialisation, an invocation and a termination entry
// point (the problem-determination family has no termination, the cluster
// family's is the last slot).  Only the cluster-manager family (the dedav
// entry points) does work; the others return at once.  The table
// vendorWrappers (VendorProcess.h) lists them by function index.
#ifndef ZUR_ENGN_SQO_VENDORWRAPPERS_H
#define ZUR_ENGN_SQO_VENDORWRAPPERS_H

#include "VendorProcess.h"

// Generic family: slots 0, 4 and 8.  They return at once.
void sqloGenericVendorInit(VendorProcessBlock* block);
void sqloGenericVendorWrapper(VendorProcessBlock* block);
void sqloGenericVendorTerm(VendorProcessBlock* block);

// Fenced utility family: slots 1, 5 and 9.  They return at once.
void sqluFencedVendorProcessInit(VendorProcessBlock* block);
void sqluFencedVendorProcessInvokeFunction(VendorProcessBlock* block);
void sqluFencedVendorProcessTerm(VendorProcessBlock* block);

// Problem-determination family: slots 2 and 6.  They return at once.
void pdVendorProcessInit(VendorProcessBlock* block);
void pdVendorProcessFunction(VendorProcessBlock* block);

// Cluster-manager family (DedavWrappers.cpp).
// Slot 3: binds the cluster manager's vendor library named in the request
// area and answers with a result code in bytes 0 to 3 of the response area.
void dedavInitializeVendorProcess(VendorProcessBlock* block);
// Slot 7: runs one cluster operation and answers in the response area.
void dedavInvokeVendorFunction(VendorProcessBlock* block);
// Slot 10: does nothing; a bound vendor library stays loaded until the
// process ends.
void dedavTerminateVendorProcess(VendorProcessBlock* block);

#endif
