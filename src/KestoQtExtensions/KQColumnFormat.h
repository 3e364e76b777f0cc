#pragma once

#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <string>

// One column of a table view: which record key it shows, its header text, the input mask of
// its cell editor and whether its cells may be edited. The table adapter and the cell
// delegate read the members directly.
class KESTOQTEXTENSIONS_EXPORT KQColumnFormat
{
public:
    KQColumnFormat(int column, std::string name);
    KQColumnFormat(int column, std::string name, std::string header);
    KQColumnFormat(int column, std::string name, std::string header, std::string inputMask);
    // A literal mask would otherwise convert to bool and pick the editable form below.
    KQColumnFormat(int column, std::string name, std::string header, const char* inputMask);
    KQColumnFormat(int column, std::string name, std::string header, bool editable);
    KQColumnFormat(int column, std::string name, std::string header, std::string inputMask,
                   bool editable);

    std::string header_;
    std::string inputMask_;
    bool editable_;
    int column_;
    // The record key, always lower case as the records keep their keys.
    std::string name_;
};
