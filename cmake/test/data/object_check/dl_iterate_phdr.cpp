// Planted use: the loaded objects' headers, from which a function of any
// of them can be found by its name (dlsym by another road).
#include <link.h>

int planted(int (*each)(dl_phdr_info*, size_t, void*), void* data) { return dl_iterate_phdr(each, data); }
