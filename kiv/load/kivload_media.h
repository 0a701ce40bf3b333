// kivload_media.h - the media list records of the LOB path and LOB file-name
// lists: those of the client library's data movement utilities, to which the
// export and the load hand the lists unchanged.
#ifndef KIV_LOAD_KIVLOAD_MEDIA_H
#define KIV_LOAD_KIVLOAD_MEDIA_H

#include "zurutil.h"

#endif
