#pragma once

#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QString>

// Small helpers for Qt programs.
class KESTOQTEXTENSIONS_EXPORT KQUtil
{
public:
    // The current user's documents folder as the desktop records it, or "" when it records
    // none. The path is returned as recorded; whether the folder exists is not checked.
    static QString getMyDocumentsDirectory();
};
