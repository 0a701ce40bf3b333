// The connection's source with a call of the instance files' rewrite
// (zur::replaceInstanceFile, whose rename of NAME.tmp over NAME is reviewed
// for the instance's own files) on a name of its own: the object check must
// name it as a call of that product function from a source whose calls of
// it are not reviewed.
#include "../../../../platform/libzur/src/Connection.cpp"

bool zurPlantedReplace(const std::string& path)
{
    std::string why;
    return zur::replaceInstanceFile(path, "planted\n", 0666, why, path);
}
