// The content type of an uploaded file, from the end of its name.
#ifndef KORVAN_APP_MIME_TYPES_H
#define KORVAN_APP_MIME_TYPES_H

class QString;

// The type of the first table row whose suffix the whole path ends with
// (letter case ignored), else "application/octet-stream".
const char* mimeTypeOfName(const QString& path);

// The library's KorvanMimeTypeCallback: stores a malloc'ed copy of the type
// (null only when no memory is left). Runs under the library's MIME lock.
void mimeTypeForFile(char** outType, const char* localPath);

#endif
