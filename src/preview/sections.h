// The page's sections around its tiles: the header (settings, counts, the largest colour errors,
// repeats, renames, the light list, warnings) and the skyboxes. Only the page's own files use it.
#pragma once

#include "preview/preview.h"

// Writes the header, which comes last in the file and is shown first.
void put_header(Preview& p);
