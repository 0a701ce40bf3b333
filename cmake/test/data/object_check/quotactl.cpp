// Planted use: quotas switched on or off with a quota file named by path,
// on the device named by path.
#include <sys/quota.h>

int planted(const char* device, char* quotaFile) { return quotactl(QCMD(Q_QUOTAON, USRQUOTA), device, QFMT_VFS_V0, quotaFile); }
