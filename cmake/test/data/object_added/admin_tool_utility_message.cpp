// The administration tool's source with a call of the export utility that
// hands it a message file name of the tool's caller: the utility writes the
// file its caller names (the message file's open is a vetted open by name),
// so the object check must name the call as one of a product function whose
// calls are reviewed, from a source where none is.
#include "../../../../platform/libzur/tools/zuradm.cpp"

#include "zurutil.h"

int zurPlantedExportMessages(const char* messageFile)
{
    zurExportStruct request{};
    request.piMsgFileName = const_cast<char*>(messageFile);
    sqlca ca{};
    return zurExport(0, &request, &ca);
}
