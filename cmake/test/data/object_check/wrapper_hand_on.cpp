// Planted use: a product function that hands the name its own caller gives
// on to a product function that removes it (wrapper_define.cpp); its calls
// (wrapper_hand_on_call.cpp) are uses to review once the list says it is a
// wrapper too.
int plantedRemoveNamed(const char* path);

int plantedRemoveInFolder(const char* name) { return plantedRemoveNamed(name); }
