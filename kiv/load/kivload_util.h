// kivload_util.h - the client library's utility records beside kivload's
// LOB lists and ini sections, for the steps that call the export, import
// and load utilities.  The LOB lists are the utilities' own media lists
// (kivload_media.h takes them from zurutil.h), so they are handed on
// unchanged.
#ifndef KIV_LOAD_KIVLOAD_UTIL_H
#define KIV_LOAD_KIVLOAD_UTIL_H

#include "zurutil.h"

#include "kivload_ini.h"
#include "kivload_lob.h"

#endif
