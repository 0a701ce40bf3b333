// kivloadMain.cpp - the program kivload: one full refresh of a replication
// target table, started by the replication apply program.
//
// Command line: kivload TRGSRV TRGOWNER TRGTABLE TRACE SRCSRV SRCOWNER
// SRCTABLE CNTLSRV APPLYQUAL SETNAME APPLYPATH LOADXTYPE PWDFILE DLCOUNT
// [select words...].  The exit status is the run's return code.
#include "kivload_driver.h"

int main(int argc, char** argv) { return kivload::kivloadMain(argc, argv); }
