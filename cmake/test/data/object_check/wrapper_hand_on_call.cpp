// Planted use: a call of a product function that hands its caller's name on
// to a removal (wrapper_hand_on.cpp), on a name of its own.
int plantedRemoveInFolder(const char* name);

int plantedSweep() { return plantedRemoveInFolder("/tmp/shared/planted"); }
